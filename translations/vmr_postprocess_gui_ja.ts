<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>AmbisonicsPreparationDialog</name>
    <message>
        <source>Ambisonics</source>
        <translation>アンビソニックス</translation>
    </message>
    <message>
        <source>Preparing {name} for the Ambisonics window…</source>
        <translation>アンビソニックス ウィンドウ用に {name} を準備しています…</translation>
    </message>
    <message>
        <source>Reading the calibration tables…</source>
        <translation>キャリブレーション表を読み込んでいます…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>AmbisonicsWindow</name>
    <message>
        <source>Ambisonics</source>
        <translation>アンビソニックス</translation>
    </message>
    <message>
        <source>Audio:</source>
        <translation>オーディオ:</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>入力:</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>出力:</translation>
    </message>
    <message>
        <source>Rendering:</source>
        <translation>レンダリング:</translation>
    </message>
    <message>
        <source>Volume:</source>
        <translation>音量:</translation>
    </message>
    <message>
        <source>Reset View</source>
        <translation>ビューをリセット</translation>
    </message>
    <message>
        <source>Face the talker again (or double-click the room).</source>
        <translation>もう一度話者の方を向きます (または部屋をダブルクリック)。</translation>
    </message>
    <message>
        <source>Where the sound plays. Use headphones: the sound turns with the view, as if you stood where the microphone stood.</source>
        <translation>音が再生される場所。ヘッドホンを使ってください: マイクが立っていた位置に立っているかのように、音がビューと一緒に回ります。</translation>
    </message>
    <message>
        <source>The live Pellow capture used when Audio is set to Live Input.</source>
        <translation>オーディオが「ライブ入力」のときに使うライブの Pellow 収録。</translation>
    </message>
    <message>
        <source>The 3-D view needs OpenGL, which is not available here.</source>
        <translation>3D ビューには OpenGL が必要ですが、ここでは利用できません。</translation>
    </message>
    <message>
        <source>Whole Recording</source>
        <translation>録音全体</translation>
    </message>
    <message>
        <source>Live Input</source>
        <translation>ライブ入力</translation>
    </message>
    <message>
        <source>Mono Beam</source>
        <translation>モノ ビーム</translation>
    </message>
    <message>
        <source>Stereo Beam Pair</source>
        <translation>ステレオ ビーム ペア</translation>
    </message>
    <message>
        <source>Binaural</source>
        <translation>バイノーラル</translation>
    </message>
    <message>
        <source>One beam aimed where you look, the same
signal in both ears, like Linear Fixed.
Clearest, but sounds don&apos;t move left/right.</source>
        <translation>見ている方向に向けた 1 本のビーム、両耳に
同じ信号、Linear Fixed と同様。
最も明瞭ですが、音は左右に動きません。</translation>
    </message>
    <message>
        <source>Two beams 45° left and right of where you
look, one per ear, like a stereo mic pair.
Sounds keep their left / right place.</source>
        <translation>見ている方向の左右 45° に 2 本のビーム、
片耳に 1 本ずつ、ステレオ マイク ペアと同様。
音は左右の位置を保ちます。</translation>
    </message>
    <message>
        <source>The whole sound field as a head hears it:
sounds keep their direction all around.
The most spatial, and the least clear.</source>
        <translation>頭が聞くとおりの音場全体:
音は全周で方向を保ちます。
最も空間的で、最も明瞭さに欠けます。</translation>
    </message>
    <message>
        <source>{db:+d} dB</source>
        <translation>{db:+d} dB</translation>
    </message>
    <message>
        <source>Audio device error: {error}</source>
        <translation>オーディオ デバイス エラー: {error}</translation>
    </message>
    <message>
        <source>Drag to look around, right-drag (or Q / E) to roll, scroll to zoom, double-click to face the talker. Listen on headphones: the sound turns with the view.</source>
        <translation>ドラッグで見回し、右ドラッグ (または Q / E) で回転、スクロールでズーム、ダブルクリックで話者の方を向きます。ヘッドホンで聴いてください: 音がビューと一緒に回ります。</translation>
    </message>
    <message>
        <source>Nothing to play: no recording and no live input.</source>
        <translation>再生するものがありません: 録音もライブ入力もありません。</translation>
    </message>
    <message>
        <source>Pan {deg}° left</source>
        <translation>パン 左 {deg}°</translation>
    </message>
    <message>
        <source>Pan {deg}° right</source>
        <translation>パン 右 {deg}°</translation>
    </message>
    <message>
        <source>Tilt {deg}° up</source>
        <translation>チルト 上 {deg}°</translation>
    </message>
    <message>
        <source>Tilt {deg}° down</source>
        <translation>チルト 下 {deg}°</translation>
    </message>
    <message>
        <source>Roll {deg}° right</source>
        <translation>ロール 右 {deg}°</translation>
    </message>
    <message>
        <source>Roll {deg}° left</source>
        <translation>ロール 左 {deg}°</translation>
    </message>
    <message>
        <source>Facing the talker</source>
        <translation>話者の方向</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>再生</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>ライブ</translation>
    </message>
    <message>
        <source>Live (stopped)</source>
        <translation>ライブ (停止中)</translation>
    </message>
    <message>
        <source>Nothing to play on: no audio output device. Connect headphones or speakers, then open this window again.</source>
        <translation>再生先がありません: オーディオ出力デバイスがありません。ヘッドホンかスピーカーを接続してから、このウィンドウを開き直してください。</translation>
    </message>
</context>
<context>
    <name>BenchmarkingDialog</name>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>CPU Family</source>
        <translation>CPU ファミリー</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>ボード</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Clock (MHz)</source>
        <translation>クロック (MHz)</translation>
    </message>
    <message>
        <source>Operating System</source>
        <translation>オペレーティングシステム</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>メモリ</translation>
    </message>
    <message>
        <source>Memory Used</source>
        <translation>使用メモリ</translation>
    </message>
    <message>
        <source>Measurement</source>
        <translation>測定</translation>
    </message>
    <message>
        <source>These benchmark figures are indicative only. They are subject to change depending on the exact chip used, the RAM layout, and other hardware factors.</source>
        <translation>これらのベンチマーク値は目安にすぎません。使用するチップ、RAM の配置、その他のハードウェア要因によって変わることがあります。</translation>
    </message>
</context>
<context>
    <name>BenchmarksWindow</name>
    <message>
        <source>Not benchmarked</source>
        <translation>未測定</translation>
    </message>
    <message>
        <source>This configuration was not benchmarked on this platform.</source>
        <translation>この構成はこのプラットフォームで測定されていません。</translation>
    </message>
    <message>
        <source>Does not fit in memory</source>
        <translation>メモリに収まりません</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of this platform.</source>
        <translation>この構成はこのプラットフォームのメモリに収まりません。</translation>
    </message>
    <message>
        <source>Did not pass</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on this platform.</source>
        <translation>この構成はこのプラットフォームのベンチマークに合格しませんでした。</translation>
    </message>
    <message>
        <source>Show this class of platform; pick several to combine them.</source>
        <translation>この種類のプラットフォームを表示します。複数選ぶと組み合わせられます。</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>プラットフォーム</translation>
    </message>
    <message>
        <source>MCPS / CPU Freq</source>
        <translation>MCPS / CPU 周波数</translation>
    </message>
    <message>
        <source>Total RAM</source>
        <translation>RAM 合計</translation>
    </message>
    <message>
        <source>Hover a platform for its CPU, clock, operating system and memory.</source>
        <translation>プラットフォームにポインターを合わせると、CPU、クロック、OS、メモリが表示されます。</translation>
    </message>
    <message>
        <source>Million Cycles Per Second this configuration consumes, over the platform&apos;s clock in MHz: the share of the CPU it takes. Lower is better.</source>
        <translation>この構成が消費する毎秒百万サイクル数を、プラットフォームのクロック (MHz) と比べたもの: CPU の使用割合です。低いほど良好です。</translation>
    </message>
    <message>
        <source>Heap + stack + code + data + BSS.</source>
        <translation>ヒープ + スタック + コード + データ + BSS。</translation>
    </message>
    <message>
        <source>Only platforms it runs on</source>
        <translation>動作するプラットフォームのみ</translation>
    </message>
    <message>
        <source>All</source>
        <translation>すべて</translation>
    </message>
    <message>
        <source>Show every class of platform.</source>
        <translation>すべての種類のプラットフォームを表示します。</translation>
    </message>
    <message>
        <source>No benchmarks for this mode.</source>
        <translation>このモードのベンチマークはありません。</translation>
    </message>
    <message>
        <source>CPU Benchmarks</source>
        <translation>CPU ベンチマーク</translation>
    </message>
    <message>
        <source>stand-in</source>
        <translation>推定値</translation>
    </message>
</context>
<context>
    <name>ChangelogDialog</name>
    <message>
        <source>Changelog</source>
        <translation>変更履歴</translation>
    </message>
    <message>
        <source>CHANGELOG.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>CHANGELOG.txt が見つかりません。アプリケーションを再インストールするか、{support_email} までお問い合わせください。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>DoaCameraWindow</name>
    <message>
        <source>Off</source>
        <translation>オフ</translation>
    </message>
    <message>
        <source>DoA — {kit}</source>
        <translation>DoA — {kit}</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>マイクを開いています…</translation>
    </message>
    <message>
        <source>No camera calibration for this kit yet — run calibrate_camera.sh to measure one.</source>
        <translation>このキットにはまだカメラ校正がありません — calibrate_camera.sh を実行して測定してください。</translation>
    </message>
    <message>
        <source>VAD</source>
        <translation>VAD</translation>
    </message>
    <message>
        <source>Show Grid</source>
        <translation>グリッドを表示</translation>
    </message>
    <message>
        <source>Show the directions the tracker searches: the half-sphere for Azimuth+Elevation, the horizon ring for Azimuth. Drawn in camera space, untrimmed.</source>
        <translation>トラッカーが探索する方向を表示します: 方位+仰角では半球、方位では水平リング。カメラ空間で補正なしに描画します。</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>話者:</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>方位</translation>
    </message>
    <message>
        <source>Azimuth only, searched on a fine ring at zero elevation, so the dot stays on the horizon. Switching restarts the tracker.</source>
        <translation>方位のみ。仰角ゼロの細かいリング上を探索するため、点は水平線上にとどまります。切り替えるとトラッカーが再起動します。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>方位+仰角</translation>
    </message>
    <message>
        <source>Azimuth and elevation together, over the half-sphere. The default. Switching restarts the tracker.</source>
        <translation>方位と仰角を同時に、半球上で探索します。既定値です。切り替えるとトラッカーが再起動します。</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no azimuth-ring search. Rebuild it with build.bat wasm.</source>
        <translation>この vmblock_tarkels.vmp2 のビルドには方位リング探索がありません。build.bat wasm で再ビルドしてください。</translation>
    </message>
    <message>
        <source>An azimuth-only search scans the horizon of the array, which for an array on the ceiling is the ceiling itself, so this kit searches azimuth and elevation only.</source>
        <translation>方位のみの探索はアレイの水平面を走査しますが、天井のアレイではそれは天井そのものです。そのため、このキットは方位と仰角でのみ探索します。</translation>
    </message>
    <message>
        <source>Hold:</source>
        <translation>ホールド:</translation>
    </message>
    <message>
        <source>How long a new direction must last before the dot follows it. Longer holds a talker steadier but follows a new talker later. Off shows the tracker&apos;s own output.</source>
        <translation>新しい方向が点に反映されるまでに続く必要のある時間です。長いほど話者を安定して保ちますが、新しい話者への追従は遅くなります。オフではトラッカー自身の出力を表示します。</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no hold. Rebuild it with build.bat wasm.</source>
        <translation>この vmblock_tarkels.vmp2 のビルドにはホールドがありません。build.bat wasm で再ビルドしてください。</translation>
    </message>
    <message>
        <source>click the talker</source>
        <translation>話者をクリック</translation>
    </message>
    <message>
        <source>Clicked direction:</source>
        <translation>クリックした方向:</translation>
    </message>
    <message>
        <source>Click a talker in the picture to mark the direction; the coordinate is copied ready to paste into an Audacity label. Right-click clears the mark.</source>
        <translation>画像内の話者をクリックして方向をマークします。座標は Audacity のラベルに貼り付けられるようにコピーされます。右クリックでマークを消去します。</translation>
    </message>
    <message>
        <source>DoA engine init failed: {err}</source>
        <translation>DoA エンジンの初期化に失敗しました: {err}</translation>
    </message>
    <message>
        <source>copied</source>
        <translation>コピーしました</translation>
    </message>
    <message>
        <source>Starting Camera…</source>
        <translation>カメラを起動中…</translation>
    </message>
    <message>
        <source>Velmora Raw not detected.</source>
        <translation>Velmora Raw が検出されません。</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. No dot is drawn until calibrate_camera.sh measures the camera again.</source>
        <translation>カメラキャリブレーション {file} は使用できません: {reason}。calibrate_camera.sh でカメラを測定し直すまで点は描画されません。</translation>
    </message>
</context>
<context>
    <name>DoaSphereWidget</name>
    <message>
        <source>Auto-steered</source>
        <translation>自動追従</translation>
    </message>
</context>
<context>
    <name>DoaWindow</name>
    <message>
        <source>HORIZ: {horiz}°    ELEV: {elev}°</source>
        <translation>水平: {horiz}°    仰角: {elev}°</translation>
    </message>
    <message>
        <source>DoA</source>
        <translation>DoA</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>マイクを開いています…</translation>
    </message>
    <message>
        <source>Algorithm:</source>
        <translation>アルゴリズム:</translation>
    </message>
    <message>
        <source>Standard (4-mic)</source>
        <translation>標準（4 マイク）</translation>
    </message>
    <message>
        <source>Light (3-mic)</source>
        <translation>ライト（3 マイク）</translation>
    </message>
    <message>
        <source>Which direction-of-arrival (DoA) estimator drives the view. Standard: 4-mic (W/X/Y/Z), finds azimuth and elevation. Light: 3-mic (W/X/Y), azimuth only and much cheaper. Switching reopens the DoA stream.</source>
        <translation>表示を駆動する到来方向（DoA）推定器。標準: 4 マイク（W/X/Y/Z）で方位角と仰角を求めます。ライト: 3 マイク（W/X/Y）で方位角のみ、はるかに軽量です。切り替えると DoA ストリームを開き直します。</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>方位</translation>
    </message>
    <message>
        <source>Azimuth only (elevation forced to the equator). The default. Toggling reopens the DoA stream.</source>
        <translation>方位角のみ（仰角は赤道に固定）。既定値です。切り替えると DoA ストリームを開き直します。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>方位+仰角</translation>
    </message>
    <message>
        <source>Azimuth and elevation together. Toggling reopens the DoA stream.</source>
        <translation>方位角と仰角を同時に。切り替えると DoA ストリームを開き直します。</translation>
    </message>
    <message>
        <source>Azimuth: —    Elevation: —</source>
        <translation>方位角: —    仰角: —</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>ライブ</translation>
    </message>
    <message>
        <source>Device lookup failed: {error}</source>
        <translation>デバイスの検索に失敗しました: {error}</translation>
    </message>
    <message>
        <source>No Velmora Raw mic detected — plug one in.</source>
        <translation>Velmora Raw マイクが検出されません — 接続してください。</translation>
    </message>
    <message>
        <source>Mic in use with incompatible settings — {error}</source>
        <translation>マイクは互換性のない設定で使用中です — {error}</translation>
    </message>
    <message>
        <source>Failed to start DoA stream: {error_type}: {error}</source>
        <translation>DoA ストリームを開始できませんでした: {error_type}: {error}</translation>
    </message>
    <message>
        <source>DoA error: {error_type}: {error}</source>
        <translation>DoA エラー: {error_type}: {error}</translation>
    </message>
    <message>
        <source>the input device stopped delivering sound</source>
        <translation>入力デバイスから音が届かなくなりました</translation>
    </message>
</context>
<context>
    <name>DodCalibrationDialog</name>
    <message>
        <source>Generate Vavoroziziv Uzizevirar Calibration</source>
        <translation>Vavoroziziv Uzizevirar キャリブレーションを生成</translation>
    </message>
    <message>
        <source>e.g. My Device</source>
        <translation>例: マイデバイス</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>参照…</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名前:</translation>
    </message>
    <message>
        <source>3QUEST take:</source>
        <translation>3QUEST テイク:</translation>
    </message>
    <message>
        <source>Capsules:</source>
        <translation>カプセル:</translation>
    </message>
    <message>
        <source>Save as:</source>
        <translation>保存先:</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>Pick a standard 3QUEST take of the device (its folder holds the _dut, _reference and _labels files) and tick the capsules to use. The array, the omni, the talker&apos;s direction and the tonal curve are measured from the take. It takes a minute or two.</source>
        <translation>デバイスの標準 3QUEST テイク（フォルダーに _dut、_reference、_labels ファイルがあるもの）を選び、使うカプセルにチェックを入れてください。アレイ、無指向性カプセル、話者の方向、音色カーブはテイクから測定されます。1〜2 分かかります。</translation>
    </message>
    <message>
        <source>3QUEST take folder</source>
        <translation>3QUEST テイクのフォルダー</translation>
    </message>
    <message>
        <source>device (_dut.wav)</source>
        <translation>デバイス (_dut.wav)</translation>
    </message>
    <message>
        <source>reference (_reference.wav)</source>
        <translation>リファレンス (_reference.wav)</translation>
    </message>
    <message>
        <source>labels (_labels.txt)</source>
        <translation>ラベル (_labels.txt)</translation>
    </message>
    <message>
        <source>Not a 3QUEST take: no {missing}.</source>
        <translation>3QUEST テイクではありません: {missing} がありません。</translation>
    </message>
    <message>
        <source>{dut}: {n} channels</source>
        <translation>{dut}: {n} チャンネル</translation>
    </message>
    <message>
        <source>Cannot read {dut}: {error}</source>
        <translation>{dut} を読み込めません: {error}</translation>
    </message>
    <message>
        <source>Save calibration as</source>
        <translation>キャリブレーションの保存先</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Vavoroziziv Uzizevirar キャリブレーション (*.dod)</translation>
    </message>
    <message>
        <source>Tick {counts} capsules.</source>
        <translation>カプセルを {counts} 個選んでください。</translation>
    </message>
</context>
<context>
    <name>DodCalibrationProgress</name>
    <message>
        <source>Generate Calibration</source>
        <translation>キャリブレーションの生成</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}…</source>
        <translation>{take} から {name} をキャリブレーション中…</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}… {s} s</source>
        <translation>{take} から {name} をキャリブレーション中… {s} 秒</translation>
    </message>
    <message>
        <source>Loading the take… {percent}%</source>
        <translation>テイクを読み込み中… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the beam… {percent}%</source>
        <translation>ビームを測定中… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the front signature… {percent}%</source>
        <translation>前面シグネチャを測定中… {percent}%</translation>
    </message>
    <message>
        <source>Measuring talker levels… {percent}%</source>
        <translation>話者レベルを測定中… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the noise field… {percent}%</source>
        <translation>ノイズ場を測定中… {percent}%</translation>
    </message>
    <message>
        <source>Writing the calibration… {percent}%</source>
        <translation>キャリブレーションを書き込み中… {percent}%</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>キャンセル中…</translation>
    </message>
</context>
<context>
    <name>DuntUpdateDialog</name>
    <message>
        <source>Dunt Firmware Update</source>
        <translation>Dunt ファームウェアの更新</translation>
    </message>
    <message>
        <source>&lt;p&gt;To update the Dunt&apos;s firmware ({fw_name}):&lt;/p&gt;&lt;ol&gt;&lt;li&gt;Hold down the “+” (volume up) button on Dunt while you plug it into your computer&apos;s USB port. After it is plugged in, you can release the button.&lt;/li&gt;&lt;li&gt;Click on “Connect to Dunt” — the “USB JTAG/serial debug unit” port is found automatically.&lt;/li&gt;&lt;li&gt;Click on “Update Dunt” to flash the newest firmware version.&lt;/li&gt;&lt;li&gt;Wait for the message “Flashing successful” to appear, then unplug your Dunt.&lt;/li&gt;&lt;/ol&gt;</source>
        <translation>&lt;p&gt;Dunt のファームウェア（{fw_name}）を更新するには:&lt;/p&gt;&lt;ol&gt;&lt;li&gt;Dunt の「+」（音量アップ）ボタンを押したまま、コンピューターの USB ポートに接続します。接続したら、ボタンを離してかまいません。&lt;/li&gt;&lt;li&gt;「Dunt に接続」をクリックします — 「USB JTAG/serial debug unit」ポートが自動的に見つかります。&lt;/li&gt;&lt;li&gt;「Dunt を更新」をクリックして、最新バージョンのファームウェアを書き込みます。&lt;/li&gt;&lt;li&gt;「書き込みに成功しました」というメッセージが表示されるまで待ってから、Dunt を取り外します。&lt;/li&gt;&lt;/ol&gt;</translation>
    </message>
    <message>
        <source>Connect to Dunt</source>
        <translation>Dunt に接続</translation>
    </message>
    <message>
        <source>Update Dunt</source>
        <translation>Dunt を更新</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>No bundled Dunt firmware image was found. Please reinstall the application.</source>
        <translation>同梱の Dunt ファームウェアイメージが見つかりません。アプリケーションを再インストールしてください。</translation>
    </message>
    <message>
        <source>Looking for the Dunt bootloader…</source>
        <translation>Dunt のブートローダーを探しています…</translation>
    </message>
    <message>
        <source>No “USB JTAG/serial debug unit” port found. Make sure you held the “+” (volume up) button while plugging the Dunt in, then try again.</source>
        <translation>「USB JTAG/serial debug unit」ポートが見つかりません。Dunt を接続するときに「+」（音量アップ）ボタンを押したままにしていたか確認して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Connection failed: {error}</source>
        <translation>接続に失敗しました: {error}</translation>
    </message>
    <message>
        <source>Flashing {fw_name}… do not unplug the device.</source>
        <translation>{fw_name} を書き込んでいます… デバイスを取り外さないでください。</translation>
    </message>
    <message>
        <source>Flashing failed: {error}</source>
        <translation>書き込みに失敗しました: {error}</translation>
    </message>
    <message>
        <source>Flashing successful — you can unplug your Dunt now, then plug it back in normally.</source>
        <translation>書き込みに成功しました — Dunt を取り外してから、通常どおり接続し直してください。</translation>
    </message>
</context>
<context>
    <name>EchoReferencePane</name>
    <message>
        <source>AEC Speaker Playback (Echo Reference):</source>
        <translation>AEC スピーカー再生（エコー参照）:</translation>
    </message>
    <message>
        <source>Load Audio File…</source>
        <translation>オーディオファイルを読み込み…</translation>
    </message>
    <message>
        <source>Load Sample Audio</source>
        <translation>サンプル音声を読み込み</translation>
    </message>
    <message>
        <source>Pick a ready-made AEC Speaker Playback: speech or pink noise.</source>
        <translation>用意された AEC スピーカー再生を選びます: 音声またはピンクノイズ。</translation>
    </message>
    <message>
        <source>Pick the audio the AEC Speaker plays while you record. The echo-cancelling track removes it from the mics.</source>
        <translation>録音中に AEC スピーカーが再生する音声を選びます。エコーキャンセルのトラックがマイクからそれを取り除きます。</translation>
    </message>
    <message>
        <source>Remove the AEC Speaker Playback.</source>
        <translation>AEC スピーカー再生を削除します。</translation>
    </message>
    <message>
        <source>(this file has no AEC Speaker Playback channel)</source>
        <translation>（このファイルには AEC スピーカー再生のチャンネルがありません）</translation>
    </message>
    <message>
        <source>(load the audio the AEC Speaker will play while you record)</source>
        <translation>（録音中に AEC スピーカーが再生する音声を読み込んでください）</translation>
    </message>
    <message>
        <source>(no AEC Speaker Playback)</source>
        <translation>（AEC スピーカー再生なし）</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>{name} を読み込み中…</translation>
    </message>
</context>
<context>
    <name>EqDialog</name>
    <message>
        <source>Peaking</source>
        <translation>ピーキング</translation>
    </message>
    <message>
        <source>Low shelf</source>
        <translation>ローシェルフ</translation>
    </message>
    <message>
        <source>High shelf</source>
        <translation>ハイシェルフ</translation>
    </message>
    <message>
        <source>Low-pass</source>
        <translation>ローパス</translation>
    </message>
    <message>
        <source>High-pass</source>
        <translation>ハイパス</translation>
    </message>
    <message>
        <source>Notch</source>
        <translation>ノッチ</translation>
    </message>
    <message>
        <source>Band-pass</source>
        <translation>バンドパス</translation>
    </message>
    <message>
        <source>EQ</source>
        <translation>EQ</translation>
    </message>
    <message>
        <source>How many stages run, from the first; the others are kept but bypassed.</source>
        <translation>先頭から何段を有効にするか。残りの段は保持されますがバイパスされます。</translation>
    </message>
    <message>
        <source>Master gain:</source>
        <translation>マスターゲイン:</translation>
    </message>
    <message>
        <source>Active stages:</source>
        <translation>有効な段数:</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>種類</translation>
    </message>
    <message>
        <source>Frequency (Hz)</source>
        <translation>周波数 (Hz)</translation>
    </message>
    <message>
        <source>Gain (dB)</source>
        <translation>ゲイン (dB)</translation>
    </message>
    <message>
        <source>Q</source>
        <translation>Q</translation>
    </message>
    <message>
        <source>Flat</source>
        <translation>フラット</translation>
    </message>
    <message>
        <source>No stage and no master gain: the EQ is bypassed.</source>
        <translation>段もマスターゲインもなし: EQ はバイパスされます。</translation>
    </message>
    <message>
        <source>Copy Coefficients</source>
        <translation>係数をコピー</translation>
    </message>
    <message>
        <source>Copy the biquads as a C array, at {rate} Hz, for firmware.</source>
        <translation>ファームウェア用に、{rate} Hz での biquad 係数を C 配列としてコピーします。</translation>
    </message>
</context>
<context>
    <name>EqParamButton</name>
    <message>
        <source>{summary} - Edit...</source>
        <translation>{summary} - 編集...</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>オフ</translation>
    </message>
    <message>
        <source>1 stage</source>
        <translation>1 段</translation>
    </message>
    <message>
        <source>{n} stages</source>
        <translation>{n} 段</translation>
    </message>
    <message>
        <source>{gain} dB</source>
        <translation>{gain} dB</translation>
    </message>
</context>
<context>
    <name>FileWidget</name>
    <message>
        <source>■ Stop</source>
        <translation>■ 停止</translation>
    </message>
    <message>
        <source>● Record</source>
        <translation>● 録音</translation>
    </message>
    <message>
        <source>Export Raw Audio and Video…</source>
        <translation>生の音声と動画を書き出し…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk, together with the DoA camera video and its sync file. The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>生のマルチチャンネル録音を、DoA カメラの動画とその同期ファイルとともにディスクに保存します。トラックの処理済み出力はここでは保存されません -- それには各トラックの「トラックを書き出し」を使ってください。</translation>
    </message>
    <message>
        <source>Export Raw Audio…</source>
        <translation>生の音声を書き出し…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk. The file holds the chosen hardware&apos;s channel count (6 for Grellis, 2 for VMQ2210, 12 for External). The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>生のマルチチャンネル録音をディスクに保存します。ファイルには選択したハードウェアのチャンネル数が入ります（Grellis は 6、VMQ2210 は 2、External は 12）。トラックの処理済み出力はここでは保存されません -- それには各トラックの「トラックを書き出し」を使ってください。</translation>
    </message>
    <message>
        <source>Each recording keeps at least one track</source>
        <translation>各録音には少なくとも 1 つのトラックが残ります</translation>
    </message>
    <message>
        <source>Remove this track</source>
        <translation>このトラックを削除</translation>
    </message>
    <message>
        <source>Tarkel:</source>
        <translation>Tarkel:</translation>
    </message>
    <message>
        <source>+ Add Track</source>
        <translation>+ トラックを追加</translation>
    </message>
    <message>
        <source>Close this recording</source>
        <translation>この録音を閉じる</translation>
    </message>
    <message>
        <source>Swap Recording…</source>
        <translation>録音を差し替え…</translation>
    </message>
    <message>
        <source>Swap this recording for another file, keeping the Tarkel and every track&apos;s settings. The file must suit them: same channel count, and a sample rate every track can still run at.</source>
        <translation>Tarkel と各トラックの設定を保ったまま、この録音を別のファイルに差し替えます。ファイルはそれらに合っている必要があります：チャンネル数が同じで、どのトラックもまだ動作できるサンプルレートであること。</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>複製</translation>
    </message>
    <message>
        <source>Duplicate this recording</source>
        <translation>この録音を複製</translation>
    </message>
    <message>
        <source>Duplicate this recording: a copy with its Tarkel, section and every track&apos;s settings, added right below it.</source>
        <translation>この録音を複製します：Tarkel、セクション、各トラックの設定を引き継いだコピーを、そのすぐ下に追加します。</translation>
    </message>
    <message>
        <source>Section:</source>
        <translation>セクション:</translation>
    </message>
    <message>
        <source>Restrict every track of this recording to the selected section. Detected from a matching Audacity *_labels.txt next to the .wav.</source>
        <translation>この録音のすべてのトラックを選択したセクションに限定します。.wav の隣にある対応する Audacity の *_labels.txt から検出されます。</translation>
    </message>
    <message>
        <source>Open the DoA window for this recording — live while recording, or offline replay for a loaded recording that was saved with its DoA video.</source>
        <translation>この録音の DoA ウィンドウを開きます — 録音中はライブで、DoA 動画付きで保存された読み込み済みの録音はオフライン再生で表示します。</translation>
    </message>
    <message>
        <source>Ambisonics</source>
        <translation>アンビソニックス</translation>
    </message>
    <message>
        <source>Listen to this Pellow recording from inside a 3D view of the room, on headphones: the sound turns as you look around.</source>
        <translation>この Pellow 録音を、部屋の 3D ビューの中からヘッドホンで聴きます：見回すと音の向きが変わります。</translation>
    </message>
    <message>
        <source>Transcription</source>
        <translation>文字起こし</translation>
    </message>
    <message>
        <source>Transcribe every track of this recording, and score each one&apos;s word error rate against a reference text.</source>
        <translation>この録音のすべてのトラックを文字起こしし、それぞれの単語誤り率を参照テキストに対して採点します。</translation>
    </message>
    <message>
        <source>Start capturing raw audio from the selected input device at its native rate. Records every device channel; Save trims to the chosen hardware&apos;s channel count.</source>
        <translation>選択した入力デバイスから、そのネイティブレートで生の音声の取り込みを開始します。デバイスの全チャンネルを録音し、保存時に選択したハードウェアのチャンネル数に切り詰めます。</translation>
    </message>
</context>
<context>
    <name>LicensesDialog</name>
    <message>
        <source>Third-Party Licenses</source>
        <translation>サードパーティライセンス</translation>
    </message>
    <message>
        <source>THIRD_PARTY_LICENSES.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>THIRD_PARTY_LICENSES.txt が見つかりません。アプリケーションを再インストールするか、{support_email} までお問い合わせください。</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>アプリケーション</translation>
    </message>
    <message>
        <source>Audio Processing Library</source>
        <translation>音声処理ライブラリ</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation>{filename} を開けませんでした: {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation>読み込みエラー（{name}）: {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation>録音エラー（{name}）: {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation>{job} の処理中にエラーが発生しました: {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation>エクスポートに失敗しました: {error}</translation>
    </message>
    <message>
        <source>Velmora Tarkel Interface v{version}</source>
        <translation>Velmora Tarkel Interface v{version}</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>スペクトログラム</translation>
    </message>
    <message>
        <source>Toggle spectrogram view (log frequency, 40 Hz – Nyquist)</source>
        <translation>スペクトログラム表示の切り替え（対数周波数、40 Hz – ナイキスト周波数）</translation>
    </message>
    <message>
        <source>Automatic &amp;Normalization</source>
        <translation>自動正規化(&amp;N)</translation>
    </message>
    <message>
        <source>Processing {job}: chunk {idx}/{n_chunks}</source>
        <translation>{job} を処理中: チャンク {idx}/{n_chunks}</translation>
    </message>
    <message>
        <source>{job} ready</source>
        <translation>{job} の準備ができました</translation>
    </message>
    <message>
        <source>{job}: {msg}</source>
        <translation>{job}: {msg}</translation>
    </message>
    <message>
        <source>Playback is unavailable while recording — stop the recorder first.</source>
        <translation>録音中は再生できません — 先にレコーダーを停止してください。</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>再生中</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>一時停止</translation>
    </message>
    <message>
        <source>{basename}: {source}  ▶  from {time_seconds:.3f} s</source>
        <translation>{basename}: {source}  ▶  {time_seconds:.3f} s から</translation>
    </message>
    <message>
        <source>Processing: {source}… (10s chunks)</source>
        <translation>処理中: {source}…（10 秒チャンク）</translation>
    </message>
    <message>
        <source>Loading {basename}… {pct:.0f}%</source>
        <translation>{basename} を読み込み中… {pct:.0f}%</translation>
    </message>
    <message>
        <source>Loaded {basename}.</source>
        <translation>{basename} を読み込みました。</translation>
    </message>
    <message>
        <source>Couldn&apos;t list the audio devices: {error}</source>
        <translation>オーディオデバイスを一覧表示できませんでした: {error}</translation>
    </message>
    <message>
        <source>Same as Output</source>
        <translation>出力と同じ</translation>
    </message>
    <message>
        <source>AEC Speaker:</source>
        <translation>AEC スピーカー:</translation>
    </message>
    <message>
        <source>Software update only works in the installed build, not when running from source.</source>
        <translation>ソフトウェア更新はインストール版でのみ動作し、ソースから実行している場合は使えません。</translation>
    </message>
    <message>
        <source>No benchmark results found.</source>
        <translation>ベンチマーク結果が見つかりません。</translation>
    </message>
    <message>
        <source>Could not open {path}: {error}</source>
        <translation>{path} を開けませんでした: {error}</translation>
    </message>
    <message>
        <source>Log file not found: {path}</source>
        <translation>ログファイルが見つかりません: {path}</translation>
    </message>
    <message>
        <source>Failed to open log file: {error}</source>
        <translation>ログファイルを開けませんでした: {error}</translation>
    </message>
    <message>
        <source>Settings file not found: {path}</source>
        <translation>設定ファイルが見つかりません: {path}</translation>
    </message>
    <message>
        <source>Failed to open settings file: {error}</source>
        <translation>設定ファイルを開けませんでした: {error}</translation>
    </message>
    <message>
        <source>Drag .wav or .flac onto the window to load</source>
        <translation>.wav または .flac をウィンドウにドラッグすると読み込みます</translation>
    </message>
    <message>
        <source>Live Recording</source>
        <translation>ライブ録音</translation>
    </message>
    <message>
        <source>Benchmark Platform:</source>
        <translation>ベンチマーク環境:</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>入力:</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>出力:</translation>
    </message>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>.wav または .flac ファイルをここにドラッグ
または「録音を読み込む」をクリック</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>Load &amp;Sample Recording</source>
        <translation>サンプル録音を読み込む(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>オプション(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Languages</source>
        <translation>言語(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>ツール(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;User Manuals</source>
        <translation>ユーザーマニュアル(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Debug</source>
        <translation>デバッグ(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Load Recording…</source>
        <translation>録音を読み込む(&amp;L)…</translation>
    </message>
    <message>
        <source>Load one or more .wav or .flac files.</source>
        <translation>1 つ以上の .wav または .flac ファイルを読み込みます。</translation>
    </message>
    <message>
        <source>Load &amp;Plugin…</source>
        <translation>プラグインを読み込む(&amp;P)…</translation>
    </message>
    <message>
        <source>Load one or more plugin Tarkels from .vmp / .vmp2 plugin files, or from a .zip / .tar.bz2 archive holding one.</source>
        <translation>.vmp / .vmp2 プラグインファイル、またはそれを含む .zip / .tar.bz2 アーカイブから 1 つ以上のプラグイン Tarkel を読み込みます。</translation>
    </message>
    <message>
        <source>Open Plugins &amp;Folder</source>
        <translation>プラグインフォルダーを開く(&amp;F)</translation>
    </message>
    <message>
        <source>Open the folder the app loads .vmp plugins from in the file explorer.</source>
        <translation>アプリが .vmp プラグインを読み込むフォルダーをファイルエクスプローラーで開きます。</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>Vavoroziziv Uzizevirar キャリブレーションを読み込む(&amp;C)…</translation>
    </message>
    <message>
        <source>Load .dod calibrations for this session; those in the calibrations folder load at every start.</source>
        <translation>このセッション用に .dod キャリブレーションを読み込みます。キャリブレーションフォルダー内のものは起動のたびに読み込まれます。</translation>
    </message>
    <message>
        <source>Open &amp;Vavoroziziv Uzizevirar Folder</source>
        <translation>Vavoroziziv Uzizevirar フォルダーを開く(&amp;V)</translation>
    </message>
    <message>
        <source>Open the folder of your Vavoroziziv Uzizevirar calibrations, which load at every start, in the file explorer.</source>
        <translation>起動のたびに読み込まれる Vavoroziziv Uzizevirar キャリブレーションのフォルダーをファイルエクスプローラーで開きます。</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>Quit the application.</source>
        <translation>アプリケーションを終了します。</translation>
    </message>
    <message>
        <source>Peak-normalize each processed track for display so its waveform fills the ±1 range. When off, tracks display at their raw output amplitude. Exported .wav files always carry the raw output either way.</source>
        <translation>表示用に処理済みトラックをピーク正規化し、波形が ±1 の範囲いっぱいになるようにします。オフのときは生の出力振幅で表示します。書き出した .wav ファイルはどちらの場合も常に生の出力を含みます。</translation>
    </message>
    <message>
        <source>&amp;Apply DoA to Recording…</source>
        <translation>録音に DoA を適用(&amp;A)…</translation>
    </message>
    <message>
        <source>Run direction-of-arrival (DoA) tracking over a recording already on disk. Pick the .wav or the .avi; writes the tracked directions as &lt;name&gt;_doa.txt and the video with the dot drawn on it as &lt;name&gt;_doa.avi. A Pellow recording has no video: pick its .wav for the directions alone. With an Audacity label file &lt;name&gt;.txt beside it, also scores the result and writes &lt;name&gt;_score.png.</source>
        <translation>ディスク上の録音に到来方向 (DoA) 追跡を実行します。.wav または .avi を選んでください。追跡した方向を &lt;name&gt;_doa.txt に、点を描いた動画を &lt;name&gt;_doa.avi に書き出します。Pellow の録音には動画がないので、方向だけなら .wav を選びます。隣に Audacity のラベルファイル &lt;name&gt;.txt があれば結果を採点し &lt;name&gt;_score.png も書き出します。</translation>
    </message>
    <message>
        <source>Generate Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>Vavoroziziv Uzizevirar キャリブレーションを生成(&amp;C)…</translation>
    </message>
    <message>
        <source>Measure a device from one of its 3QUEST takes and save the calibration as a .dod file, which the Vavoroziziv Uzizevirar lists.</source>
        <translation>デバイスの 3QUEST テイクの 1 つから測定し、キャリブレーションを .dod ファイルとして保存します。Vavoroziziv Uzizevirar に一覧表示されます。</translation>
    </message>
    <message>
        <source>&amp;Check for Update…</source>
        <translation>アップデートを確認(&amp;C)…</translation>
    </message>
    <message>
        <source>Ask the Velmora download server whether a newer version of the Tarkel Interface is available.</source>
        <translation>Velmora のダウンロードサーバーに Tarkel Interface の新しいバージョンがあるか問い合わせます。</translation>
    </message>
    <message>
        <source>Change&amp;log…</source>
        <translation>変更履歴(&amp;L)…</translation>
    </message>
    <message>
        <source>Show the per-version history of changes to the Tarkel Interface.</source>
        <translation>Tarkel Interface の変更履歴をバージョンごとに表示します。</translation>
    </message>
    <message>
        <source>&amp;Third-Party Licenses…</source>
        <translation>サードパーティライセンス(&amp;T)…</translation>
    </message>
    <message>
        <source>Show the open-source notices and license texts of the third-party components bundled with this application.</source>
        <translation>このアプリケーションに同梱されているサードパーティコンポーネントのオープンソース告知とライセンス文を表示します。</translation>
    </message>
    <message>
        <source>&amp;View Logs</source>
        <translation>ログを表示(&amp;V)</translation>
    </message>
    <message>
        <source>Open the current session&apos;s diagnostic log (application.log) in the default text editor.</source>
        <translation>現在のセッションの診断ログ (application.log) を既定のテキストエディターで開きます。</translation>
    </message>
    <message>
        <source>&amp;Reload Plugins</source>
        <translation>プラグインを再読み込み(&amp;R)</translation>
    </message>
    <message>
        <source>Reload every loaded plugin (built-in and .vmp) from disk and invalidate every cached result, so a recompile takes effect without restarting (development channel only).</source>
        <translation>読み込み済みのすべてのプラグイン（組み込みと .vmp）をディスクから再読み込みし、キャッシュ済みの結果をすべて無効にして、再起動せずに再コンパイルを反映します（開発チャンネルのみ）。</translation>
    </message>
    <message>
        <source>&amp;Clear Cache…</source>
        <translation>キャッシュを消去(&amp;C)…</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models; they download again when next needed (development channel only).</source>
        <translation>ダウンロード済みのサンプル録音と音声認識モデルを削除します。次に必要になったときに再ダウンロードされます（開発チャンネルのみ）。</translation>
    </message>
    <message>
        <source>Open &amp;Benchmark Results</source>
        <translation>ベンチマーク結果を開く(&amp;B)</translation>
    </message>
    <message>
        <source>Open the benchmark results behind each track&apos;s MCPS and memory, in the application that opens CSV files (development channel only).</source>
        <translation>各トラックの MCPS とメモリの根拠となるベンチマーク結果を、CSV ファイルを開くアプリケーションで開きます（開発チャンネルのみ）。</translation>
    </message>
    <message>
        <source>Open Samples Folder</source>
        <translation>サンプルフォルダーを開く</translation>
    </message>
    <message>
        <source>Open the folder downloaded samples are cached in, in the file explorer.</source>
        <translation>ダウンロードしたサンプルがキャッシュされているフォルダーをファイルエクスプローラーで開きます。</translation>
    </message>
    <message>
        <source>View &amp;Settings File</source>
        <translation>設定ファイルを表示(&amp;S)</translation>
    </message>
    <message>
        <source>Open the user settings file (language, last export folder, ...) in the default text editor.</source>
        <translation>ユーザー設定ファイル（言語、最後の書き出し先フォルダーなど）を既定のテキストエディターで開きます。</translation>
    </message>
    <message>
        <source>Update &amp;Dunt Firmware…</source>
        <translation>Dunt ファームウェアを更新(&amp;D)…</translation>
    </message>
    <message>
        <source>Flash the Dunt with the raw firmware the tarkel needs (development channel only).</source>
        <translation>tarkel に必要な raw ファームウェアを Dunt に書き込みます（開発チャンネルのみ）。</translation>
    </message>
    <message>
        <source>Open the {name} user manual (PDF).</source>
        <translation>{name} のユーザーマニュアル (PDF) を開きます。</translation>
    </message>
    <message>
        <source>Load recording(s)</source>
        <translation>録音を読み込む</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)</source>
        <translation>オーディオファイル (*.wav *.flac);;WAV ファイル (*.wav);;FLAC ファイル (*.flac);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>  — unsupported sample rate</source>
        <translation>  — 非対応のサンプルレート</translation>
    </message>
    <message>
        <source>Closed {basename}.</source>
        <translation>{basename} を閉じました。</translation>
    </message>
    <message>
        <source>Nothing to undo.</source>
        <translation>元に戻す操作はありません。</translation>
    </message>
    <message>
        <source>Can&apos;t undo -- the file is no longer on disk.</source>
        <translation>元に戻せません -- ファイルがディスク上にありません。</translation>
    </message>
    <message>
        <source>Restored {basename}.</source>
        <translation>{basename} を復元しました。</translation>
    </message>
    <message>
        <source>Can&apos;t undo track -- its recording is no longer open.</source>
        <translation>トラックを元に戻せません -- その録音はもう開かれていません。</translation>
    </message>
    <message>
        <source>Restored track.</source>
        <translation>トラックを復元しました。</translation>
    </message>
    <message>
        <source>WDM-KS could not open this device, so it is being captured through WASAPI shared mode via &quot;{wasapi_name}&quot;. Audio now passes through the Windows audio engine instead of bypassing it — you must configure the device manually (sample rate, channel count, and disable enhancements such as Voice Clarity) for correct operation.</source>
        <translation>WDM-KS でこのデバイスを開けなかったため、WASAPI 共有モードで「{wasapi_name}」経由でキャプチャしています。音声は Windows オーディオエンジンを迂回せずに通過します — 正しく動作させるには、デバイスを手動で設定してください（サンプルレート、チャンネル数、Voice Clarity などの拡張機能の無効化）。</translation>
    </message>
    <message>
        <source>One Live Recording at a time — close the current one (its ×) to add another.</source>
        <translation>ライブ録音は一度に1つだけです — 別の録音を追加するには現在のものを閉じてください（×）。</translation>
    </message>
    <message>
        <source>No input device available. Connect an input device — it appears in the Input dropdown automatically.</source>
        <translation>使用できる入力デバイスがありません。入力デバイスを接続してください — 入力リストに自動的に表示されます。</translation>
    </message>
    <message>
        <source>Add a Live Recording. Choose its Tarkel, then click Record.</source>
        <translation>ライブ録音を追加します。Tarkel を選んでから「録音」をクリックしてください。</translation>
    </message>
    <message>
        <source>There is already a Live Recording — close it (its ×) before adding another.</source>
        <translation>ライブ録音はすでにあります — 別の録音を追加する前に閉じてください（×）。</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown.</source>
        <translation>入力デバイスが選択されていません。入力リストから選んでください。</translation>
    </message>
    <message>
        <source>{basename}: pick hardware then click ● Record.</source>
        <translation>{basename}: ハードウェアを選んでから「● 録音」をクリックしてください。</translation>
    </message>
    <message>
        <source>Stop playback before recording.</source>
        <translation>録音する前に再生を停止してください。</translation>
    </message>
    <message>
        <source>Another recorder is already capturing — stop it first.</source>
        <translation>別のレコーダーがすでに録音中です — 先に停止してください。</translation>
    </message>
    <message>
        <source>Couldn&apos;t allocate {n_total} × {n_channels} float32 — reduce RECORDER_MAX_SEC.</source>
        <translation>{n_total} × {n_channels} の float32 を確保できませんでした — RECORDER_MAX_SEC を小さくしてください。</translation>
    </message>
    <message>
        <source>input device</source>
        <translation>入力デバイス</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown, then try again.</source>
        <translation>入力デバイスが選択されていません。入力リストから選んで、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Recording {basename} ({n_channels} ch @ {khz:g} kHz, max {max_sec}s) from {device_name}…</source>
        <translation>{device_name} から {basename} を録音中（{n_channels} ch @ {khz:g} kHz、最大 {max_sec} 秒）…</translation>
    </message>
    <message>
        <source>Nothing to export — render hasn&apos;t completed.</source>
        <translation>エクスポートするものがありません — レンダリングが完了していません。</translation>
    </message>
    <message>
        <source>Exported {filename}</source>
        <translation>{filename} をエクスポートしました</translation>
    </message>
    <message>
        <source>Device rescan failed: {error}</source>
        <translation>デバイスの再スキャンに失敗しました: {error}</translation>
    </message>
    <message>
        <source>Wait for {basename} to finish loading.</source>
        <translation>{basename} の読み込みが終わるまでお待ちください。</translation>
    </message>
    <message>
        <source>Duplicated {basename}.</source>
        <translation>{basename} を複製しました。</translation>
    </message>
    <message>
        <source>{kit} can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>{kit} は {name}（{channels} チャンネル、{rate} kHz）では動作できません。</translation>
    </message>
    <message>
        <source>Track {n} plays channel {ch}, which {name} doesn&apos;t have ({channels} channels).</source>
        <translation>トラック {n} はチャンネル {ch} を再生しますが、{name} にはありません（{channels} チャンネル）。</translation>
    </message>
    <message>
        <source>Track {n} ({mode}) can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>トラック {n}（{mode}）は {name}（{channels} チャンネル、{rate} kHz）では動作できません。</translation>
    </message>
    <message>
        <source>Track {n} runs at {track_rate} kHz, which {name} ({rate} kHz) can&apos;t provide.</source>
        <translation>トラック {n} は {track_rate} kHz で動作しますが、{name}（{rate} kHz）では提供できません。</translation>
    </message>
    <message>
        <source>Swap {basename} for another recording</source>
        <translation>{basename} を別の録音と入れ替える</translation>
    </message>
    <message>
        <source>Can&apos;t swap in this recording</source>
        <translation>この録音に入れ替えられません</translation>
    </message>
    <message>
        <source>The current recording is unchanged.</source>
        <translation>現在の録音は変更されていません。</translation>
    </message>
    <message>
        <source>Swapping in {basename}…</source>
        <translation>{basename} に入れ替えています…</translation>
    </message>
    <message>
        <source>Choose the AEC Speaker Playback</source>
        <translation>AEC スピーカー再生を選択</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;All files (*)</source>
        <translation>オーディオファイル (*.wav *.flac);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the AEC Speaker Playback: {error}</source>
        <translation>AEC スピーカー再生を読み込めませんでした: {error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record.</source>
        <translation>AEC スピーカー再生 {name} を読み込みました: 録音中に再生されます。</translation>
    </message>
    <message>
        <source>(no sample audio available)</source>
        <translation>（利用できるサンプル音声はありません）</translation>
    </message>
    <message>
        <source>channel {n}</source>
        <translation>チャンネル {n}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback</source>
        <translation>AEC スピーカー再生</translation>
    </message>
    <message>
        <source>Horizontal angle (°)</source>
        <translation>水平角 (°)</translation>
    </message>
    <message>
        <source>Updated {name} configuration for this track.</source>
        <translation>このトラックの {name} の設定を更新しました。</translation>
    </message>
    <message>
        <source>Live monitoring off.</source>
        <translation>ライブモニタリングをオフにしました。</translation>
    </message>
    <message>
        <source>Live monitoring: track not found.</source>
        <translation>ライブモニタリング: トラックが見つかりません。</translation>
    </message>
    <message>
        <source>Live monitoring: pick a source first.</source>
        <translation>ライブモニタリング: 先にソースを選んでください。</translation>
    </message>
    <message>
        <source>Live monitoring: no factory for &apos;{source}&apos;.</source>
        <translation>ライブモニタリング: &apos;{source}&apos; のファクトリがありません。</translation>
    </message>
    <message>
        <source>Live monitoring (recording): {source}</source>
        <translation>ライブモニタリング (録音中): {source}</translation>
    </message>
    <message>
        <source>Live monitoring: no input device selected.</source>
        <translation>ライブモニタリング: 入力デバイスが選択されていません。</translation>
    </message>
    <message>
        <source>Live monitoring: {error}</source>
        <translation>ライブモニタリング: {error}</translation>
    </message>
    <message>
        <source>Live monitoring: {source}</source>
        <translation>ライブモニタリング: {source}</translation>
    </message>
    <message>
        <source>Live monitoring isn&apos;t available on an echo-cancelling track.</source>
        <translation>エコーキャンセル トラックではライブモニタリングを使用できません。</translation>
    </message>
    <message>
        <source>Stop recording before updating the Dunt&apos;s firmware.</source>
        <translation>Dunt のファームウェアを更新する前に録音を停止してください。</translation>
    </message>
    <message>
        <source>No input device</source>
        <translation>入力デバイスなし</translation>
    </message>
    <message>
        <source>{product_name} detected; more than one Velmora CDC port is connected — unplug the others to switch it to raw mode.</source>
        <translation>{product_name} を検出しました。Velmora CDC ポートが複数接続されています — RAW モードに切り替えるには他を取り外してください。</translation>
    </message>
    <message>
        <source>{product_name} detected; no Velmora CDC port found for raw-mode switch.</source>
        <translation>{product_name} を検出しました。RAW モードへの切り替えに使う Velmora CDC ポートが見つかりません。</translation>
    </message>
    <message>
        <source>Switching {product_name} to raw mode on {com_port}…</source>
        <translation>{com_port} で {product_name} を RAW モードに切り替えています…</translation>
    </message>
    <message>
        <source>Sent &apos;{cmd}&apos; — waiting for {product_name} to re-enumerate…</source>
        <translation>&apos;{cmd}&apos; を送信しました — {product_name} の再認識を待っています…</translation>
    </message>
    <message>
        <source> Video: {frames} frames, {mb:.0f} MB.</source>
        <translation> ビデオ: {frames} フレーム、{mb:.0f} MB。</translation>
    </message>
    <message>
        <source>Nothing to export — record first.</source>
        <translation>エクスポートするものがありません — 先に録音してください。</translation>
    </message>
    <message>
        <source>Exported {filename} ({n_export} ch, {duration_s:.2f}s).{extra}</source>
        <translation>{filename} をエクスポートしました（{n_export} ch、{duration_s:.2f} 秒）。{extra}</translation>
    </message>
    <message>
        <source>Video export failed: {error}.</source>
        <translation>ビデオのエクスポートに失敗しました: {error}。</translation>
    </message>
    <message>
        <source>Couldn&apos;t start the AEC Speaker Playback: {error}</source>
        <translation>AEC スピーカー再生を開始できませんでした: {error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibration failed: no clear echo of the sweep. Is the AEC Speaker on? The playback is left unaligned.</source>
        <translation>AEC スピーカー再生の校正に失敗しました: スイープの明確なエコーがありません。AEC スピーカーはオンになっていますか？再生は位置合わせされないままです。</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibrated: the echo reaches the mics {ms:.1f} ms after it plays; the playback now leads the echo by {lead:.1f} ms.</source>
        <translation>AEC スピーカー再生を校正しました: エコーは再生の {ms:.1f} ms 後にマイクに届きます。再生はエコーより {lead:.1f} ms 先行します。</translation>
    </message>
    <message>
        <source>Load Plugin</source>
        <translation>プラグインの読み込み</translation>
    </message>
    <message>
        <source>These plugins could not be loaded:

{details}</source>
        <translation>次のプラグインを読み込めませんでした:

{details}</translation>
    </message>
    <message>
        <source>Loaded plugin “{version}” ({n} interface(s)).</source>
        <translation>プラグイン「{version}」を読み込みました（インターフェース {n} 個）。</translation>
    </message>
    <message>
        <source>Loaded {count} plugins: {names}.</source>
        <translation>{count} 個のプラグインを読み込みました: {names}。</translation>
    </message>
    <message>
        <source>Select plugin(s)</source>
        <translation>プラグインを選択</translation>
    </message>
    <message>
        <source>Velmora plugin (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;All files (*)</source>
        <translation>Velmora プラグイン (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Can&apos;t reload plugins while processing is in progress — try again in a moment.</source>
        <translation>処理中はプラグインを再読み込みできません — しばらくしてからもう一度お試しください。</translation>
    </message>
    <message>
        <source>built-in kits</source>
        <translation>内蔵キット</translation>
    </message>
    <message>
        <source>Reload Plugins</source>
        <translation>プラグインの再読み込み</translation>
    </message>
    <message>
        <source>Some plugins failed to reload (previous build kept loaded):

{details}</source>
        <translation>一部のプラグインを再読み込みできませんでした（以前のビルドを保持しています）:

{details}</translation>
    </message>
    <message>
        <source>Reloaded: {names}.</source>
        <translation>再読み込みしました: {names}。</translation>
    </message>
    <message>
        <source>This sample is no longer available online — check for an application update.</source>
        <translation>このサンプルはオンラインで入手できなくなりました — アプリケーションの更新を確認してください。</translation>
    </message>
    <message>
        <source>Downloading samples…</source>
        <translation>サンプルをダウンロードしています…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Samples</source>
        <translation>サンプル</translation>
    </message>
    <message>
        <source>Sample download cancelled.</source>
        <translation>サンプルのダウンロードをキャンセルしました。</translation>
    </message>
    <message>
        <source>Sample download failed: {error}</source>
        <translation>サンプルのダウンロードに失敗しました: {error}</translation>
    </message>
    <message>
        <source>Failed to open plugins folder: {error}</source>
        <translation>プラグインフォルダーを開けませんでした: {error}</translation>
    </message>
    <message>
        <source>Failed to open the Vavoroziziv Uzizevirar folder: {error}</source>
        <translation>Vavoroziziv Uzizevirar フォルダーを開けませんでした: {error}</translation>
    </message>
    <message>
        <source>Failed to open samples folder: {error}</source>
        <translation>サンプルフォルダーを開けませんでした: {error}</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar Calibration</source>
        <translation>Vavoroziziv Uzizevirar キャリブレーションを読み込む</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Vavoroziziv Uzizevirar キャリブレーション (*.dod)</translation>
    </message>
    <message>
        <source>Calibration loaded: Tarkel &gt; {kits}</source>
        <translation>キャリブレーションを読み込みました: Tarkel &gt; {kits}</translation>
    </message>
    <message>
        <source>These calibrations could not be loaded:

{details}</source>
        <translation>次のキャリブレーションを読み込めませんでした:

{details}</translation>
    </message>
    <message>
        <source>Stop playback first — the Ambisonics window uses the audio devices itself.</source>
        <translation>先に再生を停止してください — アンビソニックス ウィンドウはオーディオ デバイスを自ら使用します。</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available — can&apos;t open the Ambisonics window.</source>
        <translation>Pellow キットを利用できません — アンビソニックス ウィンドウを開けません。</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the Ambisonics window: {error}</source>
        <translation>アンビソニックス ウィンドウを開けませんでした: {error}</translation>
    </message>
    <message>
        <source>{hardware!r} has no 4-channel WXYZ mapping — can&apos;t open DoA window.</source>
        <translation>{hardware!r} には 4 チャンネルの WXYZ 割り当てがありません — DoA ウィンドウを開けません。</translation>
    </message>
    <message>
        <source>Close the Transcription windows and wait for any sample download to finish before clearing the cache.</source>
        <translation>キャッシュを消去する前に、文字起こしウィンドウを閉じ、サンプルのダウンロードが終わるのを待ってください。</translation>
    </message>
    <message>
        <source>Clear Cache</source>
        <translation>キャッシュの消去</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models ({size} MB)?

{folders}</source>
        <translation>ダウンロードしたサンプル録音と音声認識モデル（{size} MB）を削除しますか？

{folders}</translation>
    </message>
    <message>
        <source>Cache partly cleared: {count} file(s) could not be deleted, e.g. {path}</source>
        <translation>キャッシュを一部消去しました: {count} 個のファイルを削除できませんでした（例: {path}）</translation>
    </message>
    <message>
        <source>Cache cleared ({size} MB).</source>
        <translation>キャッシュを消去しました（{size} MB）。</translation>
    </message>
    <message>
        <source>Opening the Ambisonics window was cancelled.</source>
        <translation>アンビソニックス ウィンドウを開く操作をキャンセルしました。</translation>
    </message>
    <message>
        <source>Generate Calibration</source>
        <translation>キャリブレーションの生成</translation>
    </message>
    <message>
        <source>{file} already exists. Replace it?</source>
        <translation>{file} は既に存在します。置き換えますか？</translation>
    </message>
    <message>
        <source>Generate Calibration failed</source>
        <translation>キャリブレーションの生成に失敗しました</translation>
    </message>
    <message>
        <source>Saved {file}, but it could not be listed: {err}</source>
        <translation>{file} を保存しましたが、一覧に追加できませんでした: {err}</translation>
    </message>
    <message>
        <source>Saved {file}.</source>
        <translation>{file} を保存しました。</translation>
    </message>
    <message>
        <source>Choose Tarkel &gt; {kit} to use it.</source>
        <translation>使用するには Tarkel &gt; {kit} を選択してください。</translation>
    </message>
    <message>
        <source>It is listed for this session. Copy it into {folder} to have it at every start, or load it again with File &gt; Load Vavoroziziv Uzizevirar Calibration.</source>
        <translation>このセッションの間だけ一覧にあります。起動のたびに使うには {folder} にコピーするか、ファイル &gt; Vavoroziziv Uzizevirar キャリブレーションを読み込む で再度読み込んでください。</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>（アルゴリズム未選択）</translation>
    </message>
    <message>
        <source>no algorithm selected</source>
        <translation>アルゴリズム未選択</translation>
    </message>
    <message>
        <source>still rendering — wait for the waveform, then press Update</source>
        <translation>レンダリング中 — 波形が表示されてから 更新 を押してください</translation>
    </message>
    <message>
        <source>Wait for the running job to finish first.</source>
        <translation>実行中の処理が終わるまでお待ちください。</translation>
    </message>
    <message>
        <source>nothing rendered for this track</source>
        <translation>このトラックには何もレンダリングされていません</translation>
    </message>
    <message>
        <source>Apply DoA</source>
        <translation>DoA を適用</translation>
    </message>
    <message>
        <source>Analyzing {name}…</source>
        <translation>{name} を解析中…</translation>
    </message>
    <message>
        <source>Rendering {name}…</source>
        <translation>{name} をレンダリング中…</translation>
    </message>
    <message>
        <source>Can&apos;t apply DoA</source>
        <translation>DoA を適用できません</translation>
    </message>
    <message>
        <source>Apply DoA failed</source>
        <translation>DoA の適用に失敗しました</translation>
    </message>
    <message>
        <source>Apply DoA cancelled.</source>
        <translation>DoA の適用をキャンセルしました。</translation>
    </message>
    <message>
        <source>Apply DoA to recording</source>
        <translation>録音に DoA を適用</translation>
    </message>
    <message>
        <source>Recordings (*.wav *.flac *.avi);;Audio files (*.wav *.flac);;Video files (*.avi);;All files (*)</source>
        <translation>録音 (*.wav *.flac *.avi);;オーディオファイル (*.wav *.flac);;ビデオファイル (*.avi);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>A Pellow recording needs no video: load it with the Pellow selected as its Tarkel, then try again.</source>
        <translation>Pellow の録音にビデオは不要です。Tarkel に Pellow を選んで読み込み、もう一度お試しください。</translation>
    </message>
    <message>
        <source>This recording was made with {kit}, whose camera comes with its plugin. Load that plugin and try again.</source>
        <translation>この録音は {kit} で作成されました。そのカメラはプラグインに含まれています。プラグインを読み込んでもう一度お試しください。</translation>
    </message>
    <message>
        <source>No camera calibration was found, so the dot can&apos;t be placed on the video.</source>
        <translation>カメラのキャリブレーションが見つからないため、ビデオに点を配置できません。</translation>
    </message>
    <message>
        <source>The camera calibration at {path} couldn&apos;t be read.</source>
        <translation>{path} のカメラキャリブレーションを読み込めませんでした。</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available, so its recording can&apos;t be analyzed.</source>
        <translation>Pellow キットが利用できないため、その録音を解析できません。</translation>
    </message>
    <message>
        <source>The estimator never found a source. Check that the recording carries the Pellow&apos;s raw W, X, Y and Z channels.</source>
        <translation>推定器は音源を一度も検出しませんでした。録音に Pellow の生の W、X、Y、Z チャンネルが含まれているか確認してください。</translation>
    </message>
    <message>
        <source>The tracker never locked onto a source, so the video has no dot on it. Check that the recording carries the raw microphone channels.</source>
        <translation>トラッカーが音源を一度も捕捉しなかったため、ビデオに点はありません。録音に生のマイクチャンネルが含まれているか確認してください。</translation>
    </message>
    <message>
        <source>This pair had no sync file, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>このペアには同期ファイルがないため、ビデオのタイミングはフレーム数から推定しました。点が映像からわずかに遅れることがあります。</translation>
    </message>
    <message>
        <source>{name} — {locked} tracked updates over {dur:.1f}s.</source>
        <translation>{name} — {dur:.1f} 秒間に {locked} 件の追跡更新。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation: angular error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>方位角+仰角: 角度誤差 {err:.1f}° · 検出 {det:.0f}% · 誤警報 {fa:.0f}%</translation>
    </message>
    <message>
        <source>Azimuth: azimuth error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>方位角: 方位角誤差 {err:.1f}° · 検出 {det:.0f}% · 誤警報 {fa:.0f}%</translation>
    </message>
    <message>
        <source>Scored against {labels} ({n} labels):</source>
        <translation>{labels}（{n} 個のラベル）に対する評価:</translation>
    </message>
    <message>
        <source>Wrote:</source>
        <translation>書き出したファイル:</translation>
    </message>
    <message>
        <source>{labels} is beside this recording but holds no readable labels, so the result wasn&apos;t scored. Each line needs a start time, an end time and a direction, tab-separated — for example:
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</source>
        <translation>{labels} はこの録音の隣にありますが、読み取れるラベルがないため、結果は評価されませんでした。各行には開始時刻、終了時刻、方向をタブ区切りで記述します。例:
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</translation>
    </message>
    <message>
        <source>DoA applied</source>
        <translation>DoA を適用しました</translation>
    </message>
    <message>
        <source>DoA applied to {name} — angular error {err:.1f}°, detection {det:.0f}%, false alarm {fa:.0f}%.</source>
        <translation>{name} に DoA を適用しました — 角度誤差 {err:.1f}°、検出 {det:.0f}%、誤警報 {fa:.0f}%。</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values} and {video}.</source>
        <translation>{name} に DoA を適用しました — {values} と {video} を書き出しました。</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values}.</source>
        <translation>{name} に DoA を適用しました — {values} を書き出しました。</translation>
    </message>
    <message>
        <source>Loading plugins…</source>
        <translation>プラグインを読み込んでいます…</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>エクスポート</translation>
    </message>
    <message>
        <source>Exporting {filename}…</source>
        <translation>{filename} をエクスポート中…</translation>
    </message>
    <message>
        <source>Export of {filename} cancelled.</source>
        <translation>{filename} のエクスポートをキャンセルしました。</translation>
    </message>
    <message>
        <source>This output device isn&apos;t configured for 48 kHz.
To fix this issue:</source>
        <translation>この出力デバイスは 48 kHz に設定されていません。
解決するには:</translation>
    </message>
    <message>
        <source>  1. Right-click the speaker icon in the taskbar → “Sound settings”.
  2. Click the device under “Output” → “Properties”.
  3. Under “Format”, choose a 48000 Hz option (e.g. “24 bit, 48000 Hz”).</source>
        <translation>  1. タスクバーのスピーカー アイコンを右クリック →「サウンドの設定」。
  2.「出力」の下のデバイスをクリック →「プロパティ」。
  3.「形式」で 48000 Hz のオプションを選択します（例:「24 ビット、48000 Hz」）。</translation>
    </message>
    <message>
        <source>  1. Open Audio MIDI Setup (Applications → Utilities).
  2. Select this device in the sidebar.
  3. Set “Format” to 48000 Hz.</source>
        <translation>  1. Audio MIDI 設定を開きます（アプリケーション → ユーティリティ）。
  2. サイドバーでこのデバイスを選択します。
  3.「フォーマット」を 48000 Hz に設定します。</translation>
    </message>
    <message>
        <source>  1. Open your sound settings (e.g. pavucontrol, or GNOME/KDE Sound).
  2. Select this device&apos;s output profile.
  3. Choose a 48000 Hz sample rate, or set default-sample-rate = 48000 in your PipeWire / PulseAudio configuration.</source>
        <translation>  1. サウンドの設定を開きます（例: pavucontrol、または GNOME/KDE のサウンド）。
  2. このデバイスの出力プロファイルを選択します。
  3. 48000 Hz のサンプルレートを選ぶか、PipeWire / PulseAudio の設定で default-sample-rate = 48000 を指定します。</translation>
    </message>
    <message>
        <source>Detected &lt;b&gt;{product_name}&lt;/b&gt;, which is not in raw mode.&lt;br&gt;&lt;br&gt;The recorder needs the device in raw mode (12 ch, 48 kHz). Switch it now by sending &lt;code&gt;{cmd}&lt;/code&gt; on {com_port}?&lt;br&gt;&lt;br&gt;The device will reboot and re-enumerate as &quot;Velmora Raw&quot;. If you decline, the device is left out of the Input dropdown.</source>
        <translation>&lt;b&gt;{product_name}&lt;/b&gt; を検出しましたが、RAW モードではありません。&lt;br&gt;&lt;br&gt;レコーダーにはデバイスの RAW モード（12 ch、48 kHz）が必要です。{com_port} で &lt;code&gt;{cmd}&lt;/code&gt; を送信して今すぐ切り替えますか?&lt;br&gt;&lt;br&gt;デバイスは再起動し、「Velmora Raw」として再認識されます。断った場合、デバイスは入力のドロップダウンから外されます。</translation>
    </message>
    <message>
        <source>Failed to send &apos;{cmd}&apos;: {error}</source>
        <translation>&apos;{cmd}&apos; を送信できませんでした: {error}</translation>
    </message>
    <message>
        <source>Apply DoA writes its results beside {name}, but {folder} can&apos;t be written ({reason}): copy the recording and its sidecars to a folder you can write, such as {home}, and apply DoA to the copy.</source>
        <translation>DoA の適用は結果を {name} の横に書き込みますが、{folder} に書き込めません（{reason}）。録音とその付属ファイルを書き込めるフォルダー（例: {home}）にコピーし、そのコピーに DoA を適用してください。</translation>
    </message>
    <message>
        <source>Export processed .wav</source>
        <translation>処理済みの .wav を書き出し</translation>
    </message>
    <message>
        <source>WAV files (*.wav)</source>
        <translation>WAV ファイル (*.wav)</translation>
    </message>
    <message>
        <source>Sample Rate: {rate}</source>
        <translation>サンプルレート: {rate}</translation>
    </message>
    <message>
        <source>EQ: On</source>
        <translation>EQ: オン</translation>
    </message>
    <message>
        <source>EQ: Off</source>
        <translation>EQ: オフ</translation>
    </message>
    <message>
        <source>Recording {n}</source>
        <translation>録音 {n}</translation>
    </message>
    <message>
        <source>Export recording</source>
        <translation>録音を書き出し</translation>
    </message>
    <message>
        <source>User manual not found: {name}.pdf in {folder} — please reinstall the application.</source>
        <translation>ユーザーマニュアルが見つかりません: {folder} の {name}.pdf — アプリケーションを再インストールしてください。</translation>
    </message>
    <message>
        <source>Failed to open {filename} in {folder}: {error}</source>
        <translation>{folder} の {filename} を開けませんでした: {error}</translation>
    </message>
    <message>
        <source>The camera take of {name} can&apos;t be used: {reason}.</source>
        <translation>{name} のカメラテイクは使用できません: {reason}。</translation>
    </message>
    <message>
        <source>{reason}, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>{reason}。そのため、ビデオのタイミングはフレーム数から推定しました。点が映像からわずかに遅れることがあります。</translation>
    </message>
    <message>
        <source>{reason}, so the video&apos;s timing is estimated from its frame count.</source>
        <translation>{reason}。そのため、ビデオのタイミングはフレーム数から推定します。</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>{name} を読み込み中…</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record. {note}</source>
        <translation>AEC スピーカー再生 {name} を読み込みました: 録音中に再生されます。{note}</translation>
    </message>
    <message>
        <source>Loaded {basename}: {note}</source>
        <translation>{basename} を読み込みました: {note}</translation>
    </message>
    <message>
        <source>…and {count} more; Help ▸ View Logs lists them all.</source>
        <translation>…ほか {count} 件。すべてはヘルプ ▸ ログを表示 で確認できます。</translation>
    </message>
    <message>
        <source>The DoA values were written ({written}), but the video {video} was not.</source>
        <translation>DoA の値は書き込まれました（{written}）が、動画 {video} は書き込まれませんでした。</translation>
    </message>
    <message>
        <source>The earlier {video} is left as it was.</source>
        <translation>以前の {video} はそのまま残されています。</translation>
    </message>
    <message>
        <source>Apply DoA stopped on an error that carries no message.</source>
        <translation>DoA の適用は、メッセージのないエラーで停止しました。</translation>
    </message>
    <message>
        <source>{n} of the {total} frames of {video} couldn&apos;t be decoded, so the frame before each is shown in its place.</source>
        <translation>{video} の {total} フレームのうち {n} フレームをデコードできなかったため、それぞれの位置に直前のフレームを表示しています。</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. The video shows no dot; measure the camera again with calibrate_camera.sh.</source>
        <translation>カメラキャリブレーション {file} は使用できません: {reason}。ビデオに点はありません。calibrate_camera.sh でカメラを測定し直してください。</translation>
    </message>
</context>
<context>
    <name>MicStreamStatus</name>
    <message>
        <source>Mic stream failed: {err}</source>
        <translation>マイクのストリームに失敗しました: {err}</translation>
    </message>
    <message>
        <source>Mic stream failed: {err} — waiting for the device to come back…</source>
        <translation>マイクのストリームに失敗しました: {err} — デバイスが戻るのを待っています…</translation>
    </message>
</context>
<context>
    <name>PluginConfigDialog</name>
    <message>
        <source>Configure {name}</source>
        <translation>{name} を設定</translation>
    </message>
    <message>
        <source>Track Settings</source>
        <translation>トラック設定</translation>
    </message>
    <message>
        <source>This plugin exposes no configurable parameters.</source>
        <translation>このプラグインには設定できるパラメーターがありません。</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>既定値に戻す</translation>
    </message>
    <message>
        <source>(unsupported)</source>
        <translation>(非対応)</translation>
    </message>
    <message>
        <source>Paste (x, y, z) from the DoA window</source>
        <translation>DoA ウィンドウから (x, y, z) を貼り付け</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>サンプルレート:</translation>
    </message>
    <message>
        <source>Paste Direction</source>
        <translation>方向を貼り付け</translation>
    </message>
</context>
<context>
    <name>PolarPatternWindow</name>
    <message>
        <source>Done.</source>
        <translation>完了。</translation>
    </message>
    <message>
        <source>Loading the measurement…</source>
        <translation>測定データを読み込んでいます…</translation>
    </message>
    <message>
        <source>Failed.</source>
        <translation>失敗しました。</translation>
    </message>
    <message>
        <source>Save Figure</source>
        <translation>図を保存</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>PNG 画像 (*.png)</translation>
    </message>
    <message>
        <source>Acoustic Measurements</source>
        <translation>音響測定</translation>
    </message>
    <message>
        <source>Stimulus:</source>
        <translation>刺激:</translation>
    </message>
    <message>
        <source>Sweep</source>
        <translation>スイープ</translation>
    </message>
    <message>
        <source>A 1 s logarithmic sweep, deconvolved into
impulse responses (vmtools&apos; polar_plot).
A denoiser suppresses a sweep as noise:
judge AI modes under Speech.</source>
        <translation>1 s の対数スイープを逆畳み込みして
インパルス応答に変換します (vmtools の polar_plot)。
ノイズ除去はスイープを雑音として抑圧します:
AI モードは音声で評価してください。</translation>
    </message>
    <message>
        <source>Speech</source>
        <translation>音声</translation>
    </message>
    <message>
        <source>12 s of speech; the output&apos;s level on the
frames where the speech is active. The track
runs exactly as configured, AI included, so
nonlinear and AI modes can be judged.</source>
        <translation>12 s の音声。出力のレベルは
音声が有効なフレームで測ります。トラックは
AI を含め設定どおりに動くので、
非線形モードや AI モードを評価できます。</translation>
    </message>
    <message>
        <source>Polar Plot</source>
        <translation>ポーラー図</translation>
    </message>
    <message>
        <source>Heatmap</source>
        <translation>ヒートマップ</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>感度</translation>
    </message>
    <message>
        <source>Noise PSD</source>
        <translation>ノイズ PSD</translation>
    </message>
    <message>
        <source>SNR</source>
        <translation>SNR</translation>
    </message>
    <message>
        <source>Save PNG…</source>
        <translation>PNG を保存…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>{step} — step {done} of {total}</source>
        <translation>{step} — ステップ {done} / {total}</translation>
    </message>
    <message>
        <source>Computing the polar pattern…</source>
        <translation>ポーラパターンを計算しています…</translation>
    </message>
</context>
<context>
    <name>ProcessorPane</name>
    <message>
        <source>(None)</source>
        <translation>（なし）</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used as a reference for performance
comparison.</source>
        <translation>イコライズ済みの無指向性マイク信号を出力し、
性能比較の基準として
使用します。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing the pure hardware directionality.</source>
        <translation>イコライズ済みの双指向性マイク信号を出力し、
ハードウェア本来の指向性を示します。</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer toward the
speaker&apos;s mouth preserving natural voice quality.</source>
        <translation>話者の口元に向けた固定の無歪み
ビームフォーマーで、自然な声質を保ちます。</translation>
    </message>
    <message>
        <source>The VMQ2210 Linear Cardioid, after an echo
canceller that removes what the loudspeaker
plays from both microphones.</source>
        <translation>VMQ2210 Linear Cardioid に、両方のマイクから
スピーカーの再生音を取り除く
エコーキャンセラーを加えたものです。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, maintaining
minimal distortion.</source>
        <translation>指向特性を動的に切り替えて背景ノイズを
最小限に抑えるビームフォーマーで、
歪みは最小限です。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
remove plosives and maintain minimal distortion.</source>
        <translation>指向特性を動的に切り替えて背景ノイズを
最小限に抑えるビームフォーマーで、
破裂音を除去しつつ歪みを最小限に保つよう調整されています。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
better suppress interfering speech.</source>
        <translation>指向特性を動的に切り替えて背景ノイズを
最小限に抑えるビームフォーマーで、
妨害となる話し声をより強く抑えるよう調整されています。</translation>
    </message>
    <message>
        <source>Combines an adaptive beamformer with an AI
denoiser running in parallel to achieve stronger
noise suppression while maintaining low CPU usage.</source>
        <translation>適応ビームフォーマーと並列に動作する AI
ノイズ除去を組み合わせ、CPU 負荷を低く保ちながら
より強いノイズ抑圧を実現します。</translation>
    </message>
    <message>
        <source>An enhanced beamformer, providing stronger
background noise suppression, while introducing
some distortion and artifacts.</source>
        <translation>強化型ビームフォーマーで、背景ノイズを
より強く抑圧しますが、
多少の歪みとアーティファクトが生じます。</translation>
    </message>
    <message>
        <source>The fixed beam with nonlinear suppression
on top: stronger background noise
suppression, while introducing some
distortion and artifacts.</source>
        <translation>固定ビームに非線性抑圧を
重ねたもの：背景ノイズを
より強く抑圧しますが、多少の
歪みとアーティファクトが生じます。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing pure hardware directionality.</source>
        <translation>イコライズ済みの双指向性マイク信号を出力し、
ハードウェア本来の指向性を示します。</translation>
    </message>
    <message>
        <source>An enhanced beamformer providing stronger
background-noise suppression.</source>
        <translation>背景ノイズをより強く抑圧する
強化型ビームフォーマーです。</translation>
    </message>
    <message>
        <source>An anti-speech beamformer that rejects the
wearer&apos;s voice to capture the surrounding
ambient sound.</source>
        <translation>装着者の声を除去して周囲の
環境音を収音する
アンチスピーチ・ビームフォーマーです。</translation>
    </message>
    <message>
        <source>A linear beamformer that adapts its directivity
to the surroundings.</source>
        <translation>周囲の環境に合わせて指向性を
適応させる線形ビームフォーマーです。</translation>
    </message>
    <message>
        <source>A fixed beam tuned for speech-to-text: an AI
denoiser guides the beam but is never applied
to the audio, preserving voice fidelity.</source>
        <translation>音声認識向けに調整した固定ビーム：AI
ノイズ除去がビームを誘導しますが音声には
適用されないため、声の忠実度を保ちます。</translation>
    </message>
    <message>
        <source>The same transcription beam, steering itself
toward the dominant speaker instead of a
fixed angle.</source>
        <translation>同じ文字起こし用ビームで、固定角度ではなく
主な話者の方向へ
自動的に向きます。</translation>
    </message>
    <message>
        <source>Raw microphone output without any EQ applied</source>
        <translation>イコライズを一切かけていないマイクの生出力</translation>
    </message>
    <message>
        <source>Applies an EQ to the raw supercardioid boom mic
sample output. Tuned for a 5cm distance from
the user&apos;s mouth.</source>
        <translation>スーパーカーディオイドのブームマイクの生出力に
イコライズをかけます。ユーザーの口元から
5 cm の距離に合わせて調整されています。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used for multiple directions speech
capture or as a reference for performance
comparison.</source>
        <translation>イコライズ済みの無指向性マイク信号を出力し、
複数方向の音声収音や
性能比較の基準として
使用します。</translation>
    </message>
    <message>
        <source>Provides multiple voice pickup options to
capture high-quality audio while reducing
background noise.</source>
        <translation>背景ノイズを抑えながら高品質な音声を
収音するための、複数の音声
収音オプションを提供します。</translation>
    </message>
    <message>
        <source>Uses a consistent cardioid left/right pickup
pattern to create a natural sense of space,
ideal for music, room recordings, and other
immersive content.</source>
        <translation>一貫した左右のカーディオイド収音パターンで
自然な空間感を生み出し、
音楽、ルーム録音、その他の
没入型コンテンツに最適です。</translation>
    </message>
    <message>
        <source>A nonlinear shotgun beam: stronger off-axis noise
suppression than Linear Shotgun, with an optional AI
denoiser (the AI setting).</source>
        <translation>非線形ショットガンビーム：Linear Shotgun より
強い軸外ノイズ抑圧と、オプションの AI
ノイズ除去（AI 設定）を備えます。</translation>
    </message>
    <message>
        <source>The nonlinear shotgun beam with an AI denoiser feeding
the beamformer (side-chain) plus a second AI denoiser
on the output, for the strongest noise suppression.</source>
        <translation>ビームフォーマーに入力する AI ノイズ除去（サイドチェーン）と、
出力側の 2 つ目の AI ノイズ除去を備えた
非線形ショットガンビームで、最も強いノイズ抑圧を実現します。</translation>
    </message>
    <message>
        <source>Control signal, not audio, in the kit&apos;s axes:
the talker&apos;s azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1.</source>
        <translation>音声ではなく制御信号で、キットの座標軸に基づきます：
話者の方位角、+Y 方向が 0°、
-X 方向が正、-180°〜180° を -1〜1 で表します。</translation>
    </message>
    <message>
        <source>Stereo control signal, not audio, in the kit&apos;s
axes. Ch1: azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1. Ch2:
elevation, 0° in the X-Y plane, positive toward
+Z, -90° to 90° as -0.5 to 0.5.</source>
        <translation>音声ではなくステレオの制御信号で、キットの
座標軸に基づきます。Ch1：方位角、+Y 方向が 0°、
-X 方向が正、-180°〜180° を -1〜1 で表します。Ch2：
仰角、X-Y 平面で 0°、+Z 方向が正、
-90°〜90° を -0.5〜0.5 で表します。</translation>
    </message>
    <message>
        <source>Two cardioid beams aimed left and right,
rendered as a stereo pair for a natural sense
of width and placement.</source>
        <translation>左右に向けた 2 つのカーディオイドビームを
ステレオペアとしてレンダリングし、自然な
広がりと定位感を与えます。</translation>
    </message>
    <message>
        <source>A beamformer that steers itself toward the
dominant speaker instead of a fixed angle,
with no stationary noise suppression.</source>
        <translation>固定角度ではなく主な話者の方向へ
自動的に向くビームフォーマーで、
定常ノイズの抑圧は行いません。</translation>
    </message>
    <message>
        <source>The same self-steering beamformer with
stationary noise suppression added, for
steady background sounds like fans and hum.</source>
        <translation>同じ自動追従ビームフォーマーに
定常ノイズ抑圧を加えたもので、
ファンやハムのような一定の背景音に向きます。</translation>
    </message>
    <message>
        <source>Self-steering beam tuned for low CPU cost:
tracks the talker with three microphones and
a lighter steering estimate than the other
autosteering modes, trading some accuracy.</source>
        <translation>低い CPU コスト向けに調整した自動追従ビーム：
3 つのマイクで話者を追跡し、
他の自動追従モードより軽い方向推定を使い、
精度を多少犠牲にします。</translation>
    </message>
    <message>
        <source>A far-field beam for speech-to-text: removes
room reverberation, steers to the talker from
any direction, and suppresses what remains.</source>
        <translation>音声認識向けの遠距離ビーム：部屋の
残響を除去し、あらゆる方向の話者に向き、
残りを抑圧します。</translation>
    </message>
    <message>
        <source>Combines a nonlinear beamformer with an AI
denoiser running in parallel to achieve
stronger noise suppression while maintaining low
CPU usage.</source>
        <translation>非線形ビームフォーマーと並列に動作する AI
ノイズ除去を組み合わせ、CPU 負荷を
低く保ちながらより強い
ノイズ抑圧を実現します。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone signal,
used as a reference for performance comparison.</source>
        <translation>イコライズ済みの無指向性マイク信号を出力し、
性能比較の基準として使用します。</translation>
    </message>
    <message>
        <source>A narrow, highly directional beamformer that
combines all six microphones to maximize
front-facing speech capture while strongly
suppressing off-axis noise.</source>
        <translation>6 つのマイクすべてを組み合わせた、狭く
指向性の高いビームフォーマーで、正面の
音声を最大限に収音しつつ、軸外の
ノイズを強く抑圧します。</translation>
    </message>
    <message>
        <source>Output of the array&apos;s omni microphone.</source>
        <translation>アレイの無指向性マイクの出力。</translation>
    </message>
    <message>
        <source>Sums the seven cardioid microphones, which
face the room from the ceiling.</source>
        <translation>天井から部屋に向けた 7 つの
カーディオイドマイクを合算します。</translation>
    </message>
    <message>
        <source>Output of a single cardioid microphone (Y1).</source>
        <translation>単一のカーディオイドマイク（Y1）の出力。</translation>
    </message>
    <message>
        <source>Sums all four cardioid microphones to make a
narrower beamformer.</source>
        <translation>4 つのカーディオイドマイクをすべて合算し、
より狭いビームを作ります。</translation>
    </message>
    <message>
        <source>Steers the beamformer toward the dominant
speaker.</source>
        <translation>ビームフォーマーを主な話者の方向へ
向けます。</translation>
    </message>
    <message>
        <source>Steers the beamformer toward a fixed
azimuth and elevation (degrees, as the
DoA window&apos;s Grid readout gives them).</source>
        <translation>ビームフォーマーを固定の方位角と
仰角（度単位、DoA ウィンドウの
Grid 表示と同じ値）に向けます。</translation>
    </message>
    <message>
        <source>Output of the array&apos;s first microphone.</source>
        <translation>アレイの最初のマイクの出力。</translation>
    </message>
    <message>
        <source>Sums all the array&apos;s microphones to make a
narrower beamformer.</source>
        <translation>アレイのすべてのマイクを合算し、
より狭いビームを作ります。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple pair, used as
a reference for performance comparison.</source>
        <translation>左テンプルのペアのイコライズ済み
無指向性マイクを出力し、
性能比較の基準として使用します。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the left temple pair, showcasing the pure
hardware directionality.</source>
        <translation>左テンプルのペアのイコライズ済み
双指向性マイクを出力し、ハードウェア
本来の指向性を示します。</translation>
    </message>
    <message>
        <source>A beamformer on both temples steered toward the
wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>両方のテンプルを使い、装着者の口元に
向けたビームフォーマーで、ユーザーの
声質を向上させます。</translation>
    </message>
    <message>
        <source>A beamformer on the left temple steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>左テンプルを使い、装着者の口元に
向けたビームフォーマーで、ユーザーの
声質を向上させます。</translation>
    </message>
    <message>
        <source>A beamformer on the left temple that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>左テンプルのビームフォーマーで、
ユーザーの声を除去して周囲の
環境音を収音します。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge and left temple
steered toward the wearer&apos;s mouth to enhance
the user voice quality.</source>
        <translation>ノーズブリッジと左テンプルを使い、装着者の
口元に向けたビームフォーマーで、
ユーザーの声質を向上させます。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>ノーズブリッジを使い、装着者の口元に
向けたビームフォーマーで、ユーザーの
声質を向上させます。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>ノーズブリッジのビームフォーマーで、
ユーザーの声を除去して周囲の
環境音を収音します。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>左テンプルのペアの固定アンチスピーチ
ビームフォーマー：装着者の声を除去して
周囲の環境音を収音します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>左テンプルのペアで装着者以外のすべてを
収音：32 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the nose bridge pair, used as
a reference for performance comparison.</source>
        <translation>ノーズブリッジのペアのイコライズ済み
無指向性マイクを出力し、
性能比較の基準として使用します。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the nose bridge pair, showcasing the pure
hardware directionality.</source>
        <translation>ノーズブリッジのペアのイコライズ済み
双指向性マイクを出力し、ハードウェア
本来の指向性を示します。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>ノーズブリッジのペアの固定アンチスピーチ
ビームフォーマー：装着者の声を除去して
周囲の環境音を収音します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
nose bridge pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>ノーズブリッジのペアで装着者以外のすべてを
収音：32 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple pair, used
as a reference for performance comparison.</source>
        <translation>右テンプルのペアのイコライズ済み
無指向性マイクを出力し、
性能比較の基準として使用します。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the right temple pair, showcasing the pure
hardware directionality.</source>
        <translation>右テンプルのペアのイコライズ済み
双指向性マイクを出力し、ハードウェア
本来の指向性を示します。</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer on the right
temple&apos;s W/Z pair, steered toward the wearer&apos;s
mouth preserving natural voice quality.</source>
        <translation>右テンプルの W/Z ペアの固定無歪み
ビームフォーマーで、装着者の口元に向け、
自然な声質を保ちます。</translation>
    </message>
    <message>
        <source>A robust adaptive beam on the right temple&apos;s
W/Z pair, blending the speech beam with coherence
gain and stationary noise reduction.</source>
        <translation>右テンプルの W/Z ペアの堅牢な適応ビームで、
音声ビームにコヒーレンスゲインと
定常ノイズ低減を組み合わせます。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>右テンプルのペアの固定アンチスピーチ
ビームフォーマー：装着者の声を除去して
周囲の環境音を収音します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>右テンプルのペアで装着者以外のすべてを
収音：11 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>右テンプルのペアで装着者以外のすべてを
収音：32 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>A fixed, front-focused beamformer combining
both temple pairs, aimed ahead of the wearer
rather than at their own voice.</source>
        <translation>両方のテンプルのペアを組み合わせた固定の
前方向ビームフォーマーで、装着者自身の声ではなく
装着者の前方に向けます。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple, used as a
reference for performance comparison.</source>
        <translation>左テンプルのイコライズ済み無指向性
マイクを出力し、
性能比較の基準として使用します。</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>左テンプルの適応 3 マイクビーム
（無指向性と 2 つの双指向性）を装着者の
口元に向けたもので、抑圧マスクはありません。</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>左テンプルの適応 3 マイクビームに
自声マスクを加えたもの：他の話者、風、
背景ノイズを装着者の声の
周りで抑圧します。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>左テンプルの 3 つのマイクの固定アンチスピーチ
ビームフォーマー：装着者の声を
除去して環境音を収音します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>左テンプルで装着者以外のすべてを
収音：11 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>左テンプルで装着者以外のすべてを
収音：32 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple, used as a
reference for performance comparison.</source>
        <translation>右テンプルのイコライズ済み無指向性
マイクを出力し、
性能比較の基準として使用します。</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>右テンプルの適応 3 マイクビーム
（無指向性と 2 つの双指向性）を装着者の
口元に向けたもので、抑圧マスクはありません。</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>右テンプルの適応 3 マイクビームに
自声マスクを加えたもの：他の話者、風、
背景ノイズを装着者の声の
周りで抑圧します。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>右テンプルの 3 つのマイクの固定アンチスピーチ
ビームフォーマー：装着者の声を
除去して環境音を収音します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>右テンプルで装着者以外のすべてを
収音：11 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>右テンプルで装着者以外のすべてを
収音：32 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on both temples&apos;
W/Z pairs: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>両テンプルの W/Z ペアの固定アンチスピーチ
ビームフォーマー：装着者の声を除去して
周囲の環境音を収音します。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and left temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>ノーズブリッジと左テンプルのペアの固定
アンチスピーチビームフォーマー：装着者の
声を除去して環境音を収音します。</translation>
    </message>
    <message>
        <source>A fixed, distortionless four-mic beamformer on
the nose bridge and right temple W/Z pairs,
positioned toward the wearer&apos;s mouth to
preserve natural voice quality.</source>
        <translation>ノーズブリッジと右テンプルの W/Z ペアの
固定無歪み 4 マイクビームフォーマーで、
装着者の口元に向け、
自然な声質を保ちます。</translation>
    </message>
    <message>
        <source>An enhanced beam using both nose bridge and
right temple W/Z pairs, providing stronger
background-noise suppression.</source>
        <translation>ノーズブリッジと右テンプルの W/Z ペアを
両方使う強化型ビームで、背景ノイズを
より強く抑圧します。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and right temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>ノーズブリッジと右テンプルのペアの固定
アンチスピーチビームフォーマー：装着者の
声を除去して環境音を収音します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>左テンプルのペアから装着者以外のすべてを
収音：32 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>右テンプルのペアから装着者以外のすべてを
収音：11 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>右テンプルのペアから装着者以外のすべてを
収音：32 ms 先読みの適応キャンセラーが
装着者の声を除去し、
他の話者はそのまま残します。</translation>
    </message>
    <message>
        <source>One beamformer for arrays of up to 8 mics,
calibrated once from a 3QUEST take. Learns the
room, the talker and the reverb while it runs;
rejects off-axis talkers with directional mics.</source>
        <translation>最大 8 マイクのアレイ用の単一ビームフォーマーで、
3QUEST の録音で一度だけ校正します。動作中に
部屋、話者、残響を学習し、
指向性マイクで軸外の話者を除去します。</translation>
    </message>
    <message>
        <source>Shows who is talking instead of audio: the
left output goes to 1 while the wearer
talks, the right one while someone else
does. Both stay at 0 in silence.</source>
        <translation>音声の代わりに誰が話しているかを示します：
装着者が話している間は左の出力が 1、
他の人が話している間は右の出力が 1 に
なります。無音時はどちらも 0 のままです。</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>（アルゴリズム未選択）</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>モード:</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>設定…</translation>
    </message>
    <message>
        <source>CPU Benchmarks…</source>
        <translation>CPU ベンチマーク…</translation>
    </message>
    <message>
        <source>Compare this track&apos;s CPU and memory use on every benchmarked platform.</source>
        <translation>ベンチマーク済みの各プラットフォームで、このトラックの CPU とメモリの使用量を比較します。</translation>
    </message>
    <message>
        <source>Acoustic Measurements…</source>
        <translation>音響測定…</translation>
    </message>
    <message>
        <source>Gain dB</source>
        <translation>ゲイン dB</translation>
    </message>
    <message>
        <source>Boost or cut the processed track in integer dB. Applies to the displayed waveform and playback only -- the exported .wav stays at the unity-normalised level. Default 0 dB = no change.</source>
        <translation>処理済みトラックを整数 dB 単位で増減します。表示される波形と再生にのみ適用されます -- 書き出される .wav は単位正規化レベルのままです。既定値 0 dB = 変更なし。</translation>
    </message>
    <message>
        <source>Export Track…</source>
        <translation>トラックを書き出し…</translation>
    </message>
    <message>
        <source>Save this track&apos;s output as a .wav next to the source file.</source>
        <translation>このトラックの出力を、元のファイルの隣に .wav として保存します。</translation>
    </message>
    <message>
        <source>Track settings — sample rate and plugin parameters.</source>
        <translation>トラック設定 — サンプルレートとプラグインのパラメーター。</translation>
    </message>
    <message>
        <source>Open the track-settings dialog: the pipeline sample rate, plus the plugin&apos;s parameters when this track runs a plugin. Saving re-creates the plugin instance with the new settings.</source>
        <translation>トラック設定ダイアログを開きます: パイプラインのサンプルレートと、このトラックがプラグインを実行している場合はプラグインのパラメーター。保存すると、新しい設定でプラグインのインスタンスが作り直されます。</translation>
    </message>
    <message>
        <source>Live monitor: route this track&apos;s processed mic audio to the output device in real time — similar to Windows&apos; “Listen to this device”. Only one track at a time; disabled while a recording is in flight.</source>
        <translation>ライブモニター: このトラックの処理済みマイク音声をリアルタイムで出力デバイスに送ります — Windows の「このデバイスを聴く」と同様です。一度に 1 トラックのみ。録音中は無効です。</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>レイテンシ</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, sample rate) combination.</source>
        <translation>この (アルゴリズム, サンプルレート) の組み合わせのデータはありません。</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>RAM</source>
        <translation>RAM</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, platform, sample rate) combination.</source>
        <translation>この (アルゴリズム, プラットフォーム, サンプルレート) の組み合わせのデータはありません。</translation>
    </message>
    <message>
        <source>Plot this track&apos;s directivity from the kit&apos;s measured impulse responses, under a sweep or speech.</source>
        <translation>キットで測定したインパルス応答から、スイープまたは音声でのこのトラックの指向性をプロットします。</translation>
    </message>
    <message>
        <source>(processing…)</source>
        <translation>（処理中…）</translation>
    </message>
    <message>
        <source>(waiting for recording…)</source>
        <translation>（録音待ち…）</translation>
    </message>
    <message>
        <source>{n} samples</source>
        <translation>{n} サンプル</translation>
    </message>
    <message>
        <source>Total latency</source>
        <translation>合計レイテンシ</translation>
    </message>
    <message>
        <source>Input buffering</source>
        <translation>入力バッファリング</translation>
    </message>
    <message>
        <source>Processing</source>
        <translation>処理</translation>
    </message>
    <message>
        <source>Algorithmic</source>
        <translation>アルゴリズム</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>合計</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of the selected platform.</source>
        <translation>この構成は選択したプラットフォームのメモリに収まりません。</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on the selected platform.</source>
        <translation>この構成は選択したプラットフォームでベンチマークに合格しませんでした。</translation>
    </message>
    <message>
        <source>Million Cycles Per Second consumed by this algorithm at the selected sample rate on the selected platform. Lower is better.</source>
        <translation>選択したプラットフォーム上、選択したサンプルレートでこのアルゴリズムが消費する毎秒百万サイクル数です。低いほど良好です。</translation>
    </message>
    <message>
        <source>Total memory footprint</source>
        <translation>合計メモリ使用量</translation>
    </message>
    <message>
        <source>Heap</source>
        <translation>ヒープ</translation>
    </message>
    <message>
        <source>Stack</source>
        <translation>スタック</translation>
    </message>
    <message>
        <source>Text (code)</source>
        <translation>テキスト (コード)</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>データ</translation>
    </message>
    <message>
        <source>BSS</source>
        <translation>BSS</translation>
    </message>
    <message>
        <source>No polar pattern for this mode: {reason}</source>
        <translation>このモードのポーラーパターンはありません: {reason}</translation>
    </message>
    <message>
        <source>stand-in</source>
        <translation>推定値</translation>
    </message>
</context>
<context>
    <name>RecordingDialog</name>
    <message>
        <source>Start Live Recording</source>
        <translation>ライブ録音を開始</translation>
    </message>
    <message>
        <source>Input device:</source>
        <translation>入力デバイス:</translation>
    </message>
    <message>
        <source>Hardware:</source>
        <translation>ハードウェア:</translation>
    </message>
    <message>
        <source>Pre-allocates the recording buffer. Stop is always available before this — the buffer caps the maximum duration.</source>
        <translation>録音バッファーをあらかじめ確保します。この時間より前でもいつでも停止できます — バッファーが最大の長さを決めます。</translation>
    </message>
    <message>
        <source>Max duration:</source>
        <translation>最大の長さ:</translation>
    </message>
    <message>
        <source>Audio captured at 48 kHz. The hardware kit determines the channel count — make sure your input device exposes at least that many input channels.</source>
        <translation>音声は 48 kHz で取り込まれます。チャンネル数はハードウェアキットで決まります — 入力デバイスに少なくともその数の入力チャンネルがあることを確認してください。</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
</context>
<context>
    <name>TranscriptionWindow</name>
    <message>
        <source>Transcription — {file}</source>
        <translation>文字起こし — {file}</translation>
    </message>
    <message>
        <source>Reference text</source>
        <translation>参照テキスト</translation>
    </message>
    <message>
        <source>Optional — paste the script that was read to score each track, with numbers written as words</source>
        <translation>任意 — 各トラックを採点するため、読み上げた原稿を貼り付けてください（数字は言葉で書いてください）</translation>
    </message>
    <message>
        <source>Show differences</source>
        <translation>差分を表示</translation>
    </message>
    <message>
        <source>Metric:</source>
        <translation>指標:</translation>
    </message>
    <message>
        <source>word</source>
        <translation>単語</translation>
    </message>
    <message>
        <source>heard but not in the reference</source>
        <translation>聞き取られたが参照にない</translation>
    </message>
    <message>
        <source>in the reference but not heard</source>
        <translation>参照にあるが聞き取られなかった</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>モデル:</translation>
    </message>
    <message>
        <source>Models marked with the download icon are fetched from Hugging Face on first use. Switching keeps the transcripts already made with each model.</source>
        <translation>ダウンロードアイコンの付いたモデルは初回使用時に Hugging Face から取得されます。切り替えても各モデルで作成済みの文字起こしは保持されます。</translation>
    </message>
    <message>
        <source>Whisper&apos;s models and languages (opens in your browser)</source>
        <translation>Whisper のモデルと言語（ブラウザーで開きます）</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>言語:</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Could not read the tracks: {error}</source>
        <translation>トラックを読み込めませんでした: {error}</translation>
    </message>
    <message>
        <source>{error}. Without an internet connection, copy {file} into {folder}</source>
        <translation>{error}。インターネットに接続できない場合は、{file} を {folder} にコピーしてください</translation>
    </message>
    <message>
        <source>nothing to transcribe</source>
        <translation>文字起こしするものがありません</translation>
    </message>
    <message>
        <source>press Update to transcribe</source>
        <translation>「更新」を押して文字起こし</translation>
    </message>
    <message>
        <source>{model} only transcribes English; pick a model without .en or distil- for other languages</source>
        <translation>{model} は英語のみを文字起こしします。ほかの言語には .en や distil- の付かないモデルを選んでください</translation>
    </message>
    <message>
        <source>The language spoken in the recording</source>
        <translation>録音で話されている言語</translation>
    </message>
    <message>
        <source>The recording&apos;s transcript has nothing for this section</source>
        <translation>録音の文字起こしにはこのセクションの内容がありません</translation>
    </message>
    <message>
        <source>Filled in from the recording&apos;s transcript</source>
        <translation>録音の文字起こしから入力されました</translation>
    </message>
    <message>
        <source>This recording has no tracks to transcribe.</source>
        <translation>この録音には文字起こしするトラックがありません。</translation>
    </message>
    <message>
        <source>starting…</source>
        <translation>開始しています…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>loading the speech model…</source>
        <translation>音声モデルを読み込んでいます…</translation>
    </message>
    <message>
        <source>transcribing {idx}/{total}: {name}</source>
        <translation>文字起こし中 {idx}/{total}: {name}</translation>
    </message>
    <message>
        <source>transcribing…</source>
        <translation>文字起こし中…</translation>
    </message>
    <message>
        <source>{done:.0f} s of {total:.0f} s</source>
        <translation>{done:.0f} s / {total:.0f} s</translation>
    </message>
    <message>
        <source>(no speech recognised)</source>
        <translation>（音声は認識されませんでした）</translation>
    </message>
    <message>
        <source>{sec} s elapsed</source>
        <translation>{sec} s 経過</translation>
    </message>
    <message>
        <source>WER — word error rate</source>
        <translation>WER — 単語誤り率</translation>
    </message>
    <message>
        <source>Words substituted, missing or extra, per word of the reference</source>
        <translation>参照の単語あたりの置換・脱落・余分な単語</translation>
    </message>
    <message>
        <source>CER — character error rate</source>
        <translation>CER — 文字誤り率</translation>
    </message>
    <message>
        <source>The same per character, spaces ignored: the one to read for a language written without spaces (Chinese, Japanese, Thai…), and kinder to a near miss</source>
        <translation>同じものを文字単位で、空白は無視: 空白なしで書く言語（中国語、日本語、タイ語…）ではこちらを見てください。惜しい誤りにも寛容です</translation>
    </message>
    <message>
        <source>MER — match error rate</source>
        <translation>MER — 一致誤り率</translation>
    </message>
    <message>
        <source>Errors per aligned word, matches included: like WER, but extra words can&apos;t push it past 100 %</source>
        <translation>一致を含む整列単語あたりの誤り: WER に似ていますが、余分な単語で 100 % を超えることはありません</translation>
    </message>
    <message>
        <source>WIL — word information lost</source>
        <translation>WIL — 単語情報損失</translation>
    </message>
    <message>
        <source>One minus (share of the reference&apos;s words matched × share of the transcript&apos;s words matched): missed and extra words weigh alike</source>
        <translation>1 −（参照の単語のうち一致した割合 × 文字起こしの単語のうち一致した割合）: 脱落と余分な単語を同じ重みで扱います</translation>
    </message>
    <message>
        <source>CER {value:.1f} %</source>
        <translation>CER {value:.1f} %</translation>
    </message>
    <message>
        <source>MER {value:.1f} %</source>
        <translation>MER {value:.1f} %</translation>
    </message>
    <message>
        <source>WIL {value:.1f} %</source>
        <translation>WIL {value:.1f} %</translation>
    </message>
    <message>
        <source>WER {wer:.1f} %</source>
        <translation>WER {wer:.1f} %</translation>
    </message>
    <message>
        <source>no score ({reason})</source>
        <translation>スコアなし（{reason}）</translation>
    </message>
    <message>
        <source>{sub} substituted · {missing} missing · {extra} extra</source>
        <translation>置換 {sub} · 脱落 {missing} · 余分 {extra}</translation>
    </message>
    <message>
        <source>Could not load the {model} speech model: {file} is not the published one (its SHA-1 differs). Remove that file, then press Update to download the published model.</source>
        <translation>{model} 音声モデルを読み込めませんでした: {file} は公開されているファイルではありません（SHA-1 が異なります）。このファイルを削除してから「更新」を押すと、公開されているモデルがダウンロードされます。</translation>
    </message>
</context>
<context>
    <name>WaveformPlot</name>
    <message>
        <source>Left click: play from cursor  •  Double click: lock/unlock play-from-here marker  •  Right click / Space: pause  •  Scroll: zoom  •  Drag: pan</source>
        <translation>左クリック：カーソル位置から再生  •  ダブルクリック：「ここから再生」マーカーの固定/解除  •  右クリック / Space：一時停止  •  スクロール：ズーム  •  ドラッグ：移動</translation>
    </message>
</context>
<context>
    <name>_DoaCameraWidget</name>
    <message>
        <source>No tracked source</source>
        <translation>追跡中の音源はありません</translation>
    </message>
    <message>
        <source>No camera</source>
        <translation>カメラがありません</translation>
    </message>
</context>
<context>
    <name>_EmptyHintWidget</name>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>.wav または .flac ファイルをここにドラッグ
または「録音を読み込む」をクリック</translation>
    </message>
</context>
<context>
    <name>linsparkle</name>
    <message>
        <source>Software Update</source>
        <translation>ソフトウェア アップデート</translation>
    </message>
    <message>
        <source>Could not check for updates:
{error}</source>
        <translation>アップデートを確認できませんでした:
{error}</translation>
    </message>
    <message>
        <source>The update feed does not describe a Linux build.</source>
        <translation>アップデート フィードに Linux 版の記載がありません。</translation>
    </message>
    <message>
        <source>You&apos;re up to date! Version {version} is the newest version available.</source>
        <translation>最新の状態です。バージョン {version} が利用可能な最新バージョンです。</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}), but this installation cannot be updated in place.
Open the download in your browser instead?</source>
        <translation>バージョン {new} が利用可能です (現在は {old})。ただし、このインストールはその場で更新できません。
代わりにブラウザーでダウンロードを開きますか?</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}).
Download and install it now?</source>
        <translation>バージョン {new} が利用可能です (現在は {old})。
今すぐダウンロードしてインストールしますか?</translation>
    </message>
    <message>
        <source>Downloading version {new}…</source>
        <translation>バージョン {new} をダウンロードしています…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>The update could not be downloaded:
{error}</source>
        <translation>アップデートをダウンロードできませんでした:
{error}</translation>
    </message>
    <message>
        <source>The downloaded update failed signature verification and was discarded.</source>
        <translation>ダウンロードしたアップデートは署名の検証に失敗したため破棄されました。</translation>
    </message>
    <message>
        <source>The update could not be installed:
{error}</source>
        <translation>アップデートをインストールできませんでした:
{error}</translation>
    </message>
    <message>
        <source>Version {new} has been installed.
Restart the application now?</source>
        <translation>バージョン {new} をインストールしました。
今すぐアプリケーションを再起動しますか?</translation>
    </message>
    <message>
        <source>The new version could not be started:
{error}
It will run on the next launch.</source>
        <translation>新しいバージョンを起動できませんでした:
{error}
次回の起動時に実行されます。</translation>
    </message>
</context>
</TS>
