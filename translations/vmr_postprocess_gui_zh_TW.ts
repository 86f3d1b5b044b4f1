<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>AmbisonicsPreparationDialog</name>
    <message>
        <source>Ambisonics</source>
        <translation>Ambisonics</translation>
    </message>
    <message>
        <source>Preparing {name} for the Ambisonics window…</source>
        <translation>正在為 Ambisonics 視窗準備 {name}…</translation>
    </message>
    <message>
        <source>Reading the calibration tables…</source>
        <translation>正在讀取校準表…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>AmbisonicsWindow</name>
    <message>
        <source>Ambisonics</source>
        <translation>Ambisonics</translation>
    </message>
    <message>
        <source>Audio:</source>
        <translation>音訊：</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>輸入：</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>輸出：</translation>
    </message>
    <message>
        <source>Rendering:</source>
        <translation>算繪：</translation>
    </message>
    <message>
        <source>Volume:</source>
        <translation>音量：</translation>
    </message>
    <message>
        <source>Reset View</source>
        <translation>重設檢視</translation>
    </message>
    <message>
        <source>Face the talker again (or double-click the room).</source>
        <translation>重新面向說話者（或按兩下房間）。</translation>
    </message>
    <message>
        <source>Where the sound plays. Use headphones: the sound turns with the view, as if you stood where the microphone stood.</source>
        <translation>聲音播放的位置。請使用耳機：聲音隨檢視轉動，彷彿您站在麥克風所在的位置。</translation>
    </message>
    <message>
        <source>The live Pellow capture used when Audio is set to Live Input.</source>
        <translation>當音訊設為「即時輸入」時使用的 Pellow 即時擷取。</translation>
    </message>
    <message>
        <source>The 3-D view needs OpenGL, which is not available here.</source>
        <translation>3D 檢視需要 OpenGL，但此處無法使用。</translation>
    </message>
    <message>
        <source>Whole Recording</source>
        <translation>整段錄音</translation>
    </message>
    <message>
        <source>Live Input</source>
        <translation>即時輸入</translation>
    </message>
    <message>
        <source>Mono Beam</source>
        <translation>單聲道波束</translation>
    </message>
    <message>
        <source>Stereo Beam Pair</source>
        <translation>立體聲波束對</translation>
    </message>
    <message>
        <source>Binaural</source>
        <translation>雙耳</translation>
    </message>
    <message>
        <source>One beam aimed where you look, the same
signal in both ears, like Linear Fixed.
Clearest, but sounds don&apos;t move left/right.</source>
        <translation>一個波束對準您看的方向，兩耳
訊號相同，類似 Linear Fixed。
最清晰，但聲音不會左右移動。</translation>
    </message>
    <message>
        <source>Two beams 45° left and right of where you
look, one per ear, like a stereo mic pair.
Sounds keep their left / right place.</source>
        <translation>在您看的方向左右 45° 各一個波束，
每隻耳朵一個，類似立體聲麥克風對。
聲音保持其左 / 右位置。</translation>
    </message>
    <message>
        <source>The whole sound field as a head hears it:
sounds keep their direction all around.
The most spatial, and the least clear.</source>
        <translation>頭部聽到的整個聲場：
聲音在四周保持其方向。
空間感最強，清晰度最低。</translation>
    </message>
    <message>
        <source>{db:+d} dB</source>
        <translation>{db:+d} dB</translation>
    </message>
    <message>
        <source>Audio device error: {error}</source>
        <translation>音訊裝置錯誤：{error}</translation>
    </message>
    <message>
        <source>Drag to look around, right-drag (or Q / E) to roll, scroll to zoom, double-click to face the talker. Listen on headphones: the sound turns with the view.</source>
        <translation>拖曳以環顧四周，右鍵拖曳（或 Q / E）以滾轉，捲動以縮放，按兩下以面向說話者。請用耳機聆聽：聲音隨檢視轉動。</translation>
    </message>
    <message>
        <source>Nothing to play: no recording and no live input.</source>
        <translation>沒有可播放的內容：沒有錄音，也沒有即時輸入。</translation>
    </message>
    <message>
        <source>Pan {deg}° left</source>
        <translation>向左平移 {deg}°</translation>
    </message>
    <message>
        <source>Pan {deg}° right</source>
        <translation>向右平移 {deg}°</translation>
    </message>
    <message>
        <source>Tilt {deg}° up</source>
        <translation>向上俯仰 {deg}°</translation>
    </message>
    <message>
        <source>Tilt {deg}° down</source>
        <translation>向下俯仰 {deg}°</translation>
    </message>
    <message>
        <source>Roll {deg}° right</source>
        <translation>向右滾轉 {deg}°</translation>
    </message>
    <message>
        <source>Roll {deg}° left</source>
        <translation>向左滾轉 {deg}°</translation>
    </message>
    <message>
        <source>Facing the talker</source>
        <translation>面向說話者</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暫停</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>即時</translation>
    </message>
    <message>
        <source>Live (stopped)</source>
        <translation>即時（已停止）</translation>
    </message>
    <message>
        <source>Nothing to play on: no audio output device. Connect headphones or speakers, then open this window again.</source>
        <translation>無處播放：沒有音訊輸出裝置。請連接耳機或喇叭，然後重新開啟此視窗。</translation>
    </message>
</context>
<context>
    <name>BenchmarkingDialog</name>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>CPU Family</source>
        <translation>CPU 系列</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>開發板</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Clock (MHz)</source>
        <translation>時脈 (MHz)</translation>
    </message>
    <message>
        <source>Operating System</source>
        <translation>作業系統</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>記憶體</translation>
    </message>
    <message>
        <source>Memory Used</source>
        <translation>已用記憶體</translation>
    </message>
    <message>
        <source>Measurement</source>
        <translation>量測</translation>
    </message>
    <message>
        <source>These benchmark figures are indicative only. They are subject to change depending on the exact chip used, the RAM layout, and other hardware factors.</source>
        <translation>這些基準數據僅供參考，可能因所用晶片、RAM 配置及其他硬體因素而變化。</translation>
    </message>
</context>
<context>
    <name>BenchmarksWindow</name>
    <message>
        <source>Not benchmarked</source>
        <translation>未測試</translation>
    </message>
    <message>
        <source>This configuration was not benchmarked on this platform.</source>
        <translation>此設定未在該平台上測試。</translation>
    </message>
    <message>
        <source>Does not fit in memory</source>
        <translation>記憶體不足</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of this platform.</source>
        <translation>此設定超出該平台的記憶體。</translation>
    </message>
    <message>
        <source>Did not pass</source>
        <translation>未通過</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on this platform.</source>
        <translation>此設定未通過該平台上的基準測試。</translation>
    </message>
    <message>
        <source>Show this class of platform; pick several to combine them.</source>
        <translation>顯示此類平台；可多選組合。</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>平台</translation>
    </message>
    <message>
        <source>MCPS / CPU Freq</source>
        <translation>MCPS / CPU 頻率</translation>
    </message>
    <message>
        <source>Total RAM</source>
        <translation>RAM 總計</translation>
    </message>
    <message>
        <source>Hover a platform for its CPU, clock, operating system and memory.</source>
        <translation>將指標停在平台上可查看其 CPU、時脈、作業系統和記憶體。</translation>
    </message>
    <message>
        <source>Million Cycles Per Second this configuration consumes, over the platform&apos;s clock in MHz: the share of the CPU it takes. Lower is better.</source>
        <translation>此設定每秒消耗的百萬週期數，相對於平台時脈 (MHz)：即佔用的 CPU 比例。越低越好。</translation>
    </message>
    <message>
        <source>Heap + stack + code + data + BSS.</source>
        <translation>堆積 + 堆疊 + 程式碼 + 資料 + BSS。</translation>
    </message>
    <message>
        <source>Only platforms it runs on</source>
        <translation>僅顯示可執行的平台</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Show every class of platform.</source>
        <translation>顯示所有類別的平台。</translation>
    </message>
    <message>
        <source>No benchmarks for this mode.</source>
        <translation>此模式沒有基準數據。</translation>
    </message>
    <message>
        <source>CPU Benchmarks</source>
        <translation>CPU 基準測試</translation>
    </message>
    <message>
        <source>stand-in</source>
        <translation>估算值</translation>
    </message>
</context>
<context>
    <name>ChangelogDialog</name>
    <message>
        <source>Changelog</source>
        <translation>更新日誌</translation>
    </message>
    <message>
        <source>CHANGELOG.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>找不到 CHANGELOG.txt。請重新安裝應用程式，或聯絡 {support_email}。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
</context>
<context>
    <name>DoaCameraWindow</name>
    <message>
        <source>Off</source>
        <translation>關</translation>
    </message>
    <message>
        <source>DoA — {kit}</source>
        <translation>DoA — {kit}</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>正在開啟麥克風…</translation>
    </message>
    <message>
        <source>No camera calibration for this kit yet — run calibrate_camera.sh to measure one.</source>
        <translation>此套件尚無相機校正 — 請執行 calibrate_camera.sh 進行量測。</translation>
    </message>
    <message>
        <source>VAD</source>
        <translation>VAD</translation>
    </message>
    <message>
        <source>Show Grid</source>
        <translation>顯示網格</translation>
    </message>
    <message>
        <source>Show the directions the tracker searches: the half-sphere for Azimuth+Elevation, the horizon ring for Azimuth. Drawn in camera space, untrimmed.</source>
        <translation>顯示追蹤器搜尋的方向：方位角+仰角為半球，方位角為水平環。於相機空間中繪製，未經修正。</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>說話者：</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>方位角</translation>
    </message>
    <message>
        <source>Azimuth only, searched on a fine ring at zero elevation, so the dot stays on the horizon. Switching restarts the tracker.</source>
        <translation>僅方位角，在零仰角的細密環上搜尋，因此點保持在地平線上。切換會重新啟動追蹤器。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>方位角+仰角</translation>
    </message>
    <message>
        <source>Azimuth and elevation together, over the half-sphere. The default. Switching restarts the tracker.</source>
        <translation>方位角與仰角一起，在半球上搜尋。預設選項。切換會重新啟動追蹤器。</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no azimuth-ring search. Rebuild it with build.bat wasm.</source>
        <translation>此版本的 vmblock_tarkels.vmp2 沒有方位環搜尋。請用 build.bat wasm 重新建置。</translation>
    </message>
    <message>
        <source>An azimuth-only search scans the horizon of the array, which for an array on the ceiling is the ceiling itself, so this kit searches azimuth and elevation only.</source>
        <translation>僅方位角搜尋會掃描陣列的水平面，而對於裝在天花板上的陣列，那就是天花板本身，因此此套件只搜尋方位角與仰角。</translation>
    </message>
    <message>
        <source>Hold:</source>
        <translation>保持：</translation>
    </message>
    <message>
        <source>How long a new direction must last before the dot follows it. Longer holds a talker steadier but follows a new talker later. Off shows the tracker&apos;s own output.</source>
        <translation>新方向需持續多久點才會跟隨。越長越能穩住說話者，但跟隨新說話者越晚。關則顯示追蹤器本身的輸出。</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no hold. Rebuild it with build.bat wasm.</source>
        <translation>此版本的 vmblock_tarkels.vmp2 沒有保持功能。請用 build.bat wasm 重新建置。</translation>
    </message>
    <message>
        <source>click the talker</source>
        <translation>點擊說話者</translation>
    </message>
    <message>
        <source>Clicked direction:</source>
        <translation>點擊的方向：</translation>
    </message>
    <message>
        <source>Click a talker in the picture to mark the direction; the coordinate is copied ready to paste into an Audacity label. Right-click clears the mark.</source>
        <translation>在畫面中點擊說話者以標記方向；座標會被複製，可直接貼到 Audacity 標籤中。按右鍵清除標記。</translation>
    </message>
    <message>
        <source>DoA engine init failed: {err}</source>
        <translation>DoA 引擎初始化失敗：{err}</translation>
    </message>
    <message>
        <source>copied</source>
        <translation>已複製</translation>
    </message>
    <message>
        <source>Starting Camera…</source>
        <translation>正在啟動攝影機…</translation>
    </message>
    <message>
        <source>Velmora Raw not detected.</source>
        <translation>未偵測到 Velmora Raw。</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. No dot is drawn until calibrate_camera.sh measures the camera again.</source>
        <translation>無法使用攝影機校正 {file}：{reason}。在 calibrate_camera.sh 重新量測攝影機之前，不會繪製圓點。</translation>
    </message>
</context>
<context>
    <name>DoaSphereWidget</name>
    <message>
        <source>Auto-steered</source>
        <translation>自動指向</translation>
    </message>
</context>
<context>
    <name>DoaWindow</name>
    <message>
        <source>HORIZ: {horiz}°    ELEV: {elev}°</source>
        <translation>水平：{horiz}°    仰角：{elev}°</translation>
    </message>
    <message>
        <source>DoA</source>
        <translation>DoA</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>正在開啟麥克風…</translation>
    </message>
    <message>
        <source>Algorithm:</source>
        <translation>演算法：</translation>
    </message>
    <message>
        <source>Standard (4-mic)</source>
        <translation>標準（4 麥克風）</translation>
    </message>
    <message>
        <source>Light (3-mic)</source>
        <translation>輕量（3 麥克風）</translation>
    </message>
    <message>
        <source>Which direction-of-arrival (DoA) estimator drives the view. Standard: 4-mic (W/X/Y/Z), finds azimuth and elevation. Light: 3-mic (W/X/Y), azimuth only and much cheaper. Switching reopens the DoA stream.</source>
        <translation>驅動檢視的到達方向（DoA）估計器。標準：4 麥克風（W/X/Y/Z），求方位角與仰角。輕量：3 麥克風（W/X/Y），僅方位角，負擔小得多。切換會重新開啟 DoA 串流。</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>方位角</translation>
    </message>
    <message>
        <source>Azimuth only (elevation forced to the equator). The default. Toggling reopens the DoA stream.</source>
        <translation>僅方位角（仰角固定於赤道）。預設值。切換會重新開啟 DoA 串流。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>方位角+仰角</translation>
    </message>
    <message>
        <source>Azimuth and elevation together. Toggling reopens the DoA stream.</source>
        <translation>同時求方位角與仰角。切換會重新開啟 DoA 串流。</translation>
    </message>
    <message>
        <source>Azimuth: —    Elevation: —</source>
        <translation>方位角：—    仰角：—</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>即時</translation>
    </message>
    <message>
        <source>Device lookup failed: {error}</source>
        <translation>尋找裝置失敗：{error}</translation>
    </message>
    <message>
        <source>No Velmora Raw mic detected — plug one in.</source>
        <translation>未偵測到 Velmora Raw 麥克風——請插入一個。</translation>
    </message>
    <message>
        <source>Mic in use with incompatible settings — {error}</source>
        <translation>麥克風正以不相容的設定使用中——{error}</translation>
    </message>
    <message>
        <source>Failed to start DoA stream: {error_type}: {error}</source>
        <translation>無法啟動 DoA 串流：{error_type}：{error}</translation>
    </message>
    <message>
        <source>DoA error: {error_type}: {error}</source>
        <translation>DoA 錯誤：{error_type}：{error}</translation>
    </message>
    <message>
        <source>the input device stopped delivering sound</source>
        <translation>輸入裝置已不再送出聲音</translation>
    </message>
</context>
<context>
    <name>DodCalibrationDialog</name>
    <message>
        <source>Generate Vavoroziziv Uzizevirar Calibration</source>
        <translation>產生 Vavoroziziv Uzizevirar 校準</translation>
    </message>
    <message>
        <source>e.g. My Device</source>
        <translation>例如 我的裝置</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>瀏覽…</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名稱：</translation>
    </message>
    <message>
        <source>3QUEST take:</source>
        <translation>3QUEST 錄音：</translation>
    </message>
    <message>
        <source>Capsules:</source>
        <translation>拾音頭：</translation>
    </message>
    <message>
        <source>Save as:</source>
        <translation>另存為：</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>產生</translation>
    </message>
    <message>
        <source>Pick a standard 3QUEST take of the device (its folder holds the _dut, _reference and _labels files) and tick the capsules to use. The array, the omni, the talker&apos;s direction and the tonal curve are measured from the take. It takes a minute or two.</source>
        <translation>選擇裝置的一個標準 3QUEST 錄音（其資料夾包含 _dut、_reference 和 _labels 檔案），並勾選要使用的拾音頭。陣列、全向拾音頭、說話者方向和音色曲線均從錄音中測得。需要一兩分鐘。</translation>
    </message>
    <message>
        <source>3QUEST take folder</source>
        <translation>3QUEST 錄音資料夾</translation>
    </message>
    <message>
        <source>device (_dut.wav)</source>
        <translation>裝置 (_dut.wav)</translation>
    </message>
    <message>
        <source>reference (_reference.wav)</source>
        <translation>參考 (_reference.wav)</translation>
    </message>
    <message>
        <source>labels (_labels.txt)</source>
        <translation>標籤 (_labels.txt)</translation>
    </message>
    <message>
        <source>Not a 3QUEST take: no {missing}.</source>
        <translation>不是 3QUEST 錄音：缺少 {missing}。</translation>
    </message>
    <message>
        <source>{dut}: {n} channels</source>
        <translation>{dut}：{n} 個聲道</translation>
    </message>
    <message>
        <source>Cannot read {dut}: {error}</source>
        <translation>無法讀取 {dut}：{error}</translation>
    </message>
    <message>
        <source>Save calibration as</source>
        <translation>校準另存為</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Vavoroziziv Uzizevirar 校準 (*.dod)</translation>
    </message>
    <message>
        <source>Tick {counts} capsules.</source>
        <translation>請勾選 {counts} 個拾音頭。</translation>
    </message>
</context>
<context>
    <name>DodCalibrationProgress</name>
    <message>
        <source>Generate Calibration</source>
        <translation>產生校準</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}…</source>
        <translation>正在從 {take} 校準 {name}…</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}… {s} s</source>
        <translation>正在從 {take} 校準 {name}… {s} 秒</translation>
    </message>
    <message>
        <source>Loading the take… {percent}%</source>
        <translation>正在載入錄音… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the beam… {percent}%</source>
        <translation>正在測量波束… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the front signature… {percent}%</source>
        <translation>正在測量前向特徵… {percent}%</translation>
    </message>
    <message>
        <source>Measuring talker levels… {percent}%</source>
        <translation>正在測量說話者音量… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the noise field… {percent}%</source>
        <translation>正在測量噪音場… {percent}%</translation>
    </message>
    <message>
        <source>Writing the calibration… {percent}%</source>
        <translation>正在寫入校準… {percent}%</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>正在取消…</translation>
    </message>
</context>
<context>
    <name>DuntUpdateDialog</name>
    <message>
        <source>Dunt Firmware Update</source>
        <translation>Dunt 韌體更新</translation>
    </message>
    <message>
        <source>&lt;p&gt;To update the Dunt&apos;s firmware ({fw_name}):&lt;/p&gt;&lt;ol&gt;&lt;li&gt;Hold down the “+” (volume up) button on Dunt while you plug it into your computer&apos;s USB port. After it is plugged in, you can release the button.&lt;/li&gt;&lt;li&gt;Click on “Connect to Dunt” — the “USB JTAG/serial debug unit” port is found automatically.&lt;/li&gt;&lt;li&gt;Click on “Update Dunt” to flash the newest firmware version.&lt;/li&gt;&lt;li&gt;Wait for the message “Flashing successful” to appear, then unplug your Dunt.&lt;/li&gt;&lt;/ol&gt;</source>
        <translation>&lt;p&gt;更新 Dunt 的韌體（{fw_name}）：&lt;/p&gt;&lt;ol&gt;&lt;li&gt;按住 Dunt 上的「+」（音量加）按鈕，同時將它插入電腦的 USB 連接埠。插好後即可放開按鈕。&lt;/li&gt;&lt;li&gt;按一下「連線到 Dunt」——「USB JTAG/serial debug unit」連接埠會自動找到。&lt;/li&gt;&lt;li&gt;按一下「更新 Dunt」，燒錄最新版本的韌體。&lt;/li&gt;&lt;li&gt;等待「燒錄成功」訊息出現，然後拔下 Dunt。&lt;/li&gt;&lt;/ol&gt;</translation>
    </message>
    <message>
        <source>Connect to Dunt</source>
        <translation>連線到 Dunt</translation>
    </message>
    <message>
        <source>Update Dunt</source>
        <translation>更新 Dunt</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>No bundled Dunt firmware image was found. Please reinstall the application.</source>
        <translation>找不到隨附的 Dunt 韌體映像檔。請重新安裝應用程式。</translation>
    </message>
    <message>
        <source>Looking for the Dunt bootloader…</source>
        <translation>正在尋找 Dunt 開機載入程式…</translation>
    </message>
    <message>
        <source>No “USB JTAG/serial debug unit” port found. Make sure you held the “+” (volume up) button while plugging the Dunt in, then try again.</source>
        <translation>找不到「USB JTAG/serial debug unit」連接埠。請確認插入 Dunt 時按住了「+」（音量加）按鈕，然後再試一次。</translation>
    </message>
    <message>
        <source>Connection failed: {error}</source>
        <translation>連線失敗：{error}</translation>
    </message>
    <message>
        <source>Flashing {fw_name}… do not unplug the device.</source>
        <translation>正在燒錄 {fw_name}… 請勿拔除裝置。</translation>
    </message>
    <message>
        <source>Flashing failed: {error}</source>
        <translation>燒錄失敗：{error}</translation>
    </message>
    <message>
        <source>Flashing successful — you can unplug your Dunt now, then plug it back in normally.</source>
        <translation>燒錄成功——現在可以拔下 Dunt，然後再以正常方式插回。</translation>
    </message>
</context>
<context>
    <name>EchoReferencePane</name>
    <message>
        <source>AEC Speaker Playback (Echo Reference):</source>
        <translation>AEC 揚聲器播放（回音參考）：</translation>
    </message>
    <message>
        <source>Load Audio File…</source>
        <translation>載入音訊檔案…</translation>
    </message>
    <message>
        <source>Load Sample Audio</source>
        <translation>載入範例音訊</translation>
    </message>
    <message>
        <source>Pick a ready-made AEC Speaker Playback: speech or pink noise.</source>
        <translation>選擇現成的 AEC 揚聲器播放：語音或粉紅雜訊。</translation>
    </message>
    <message>
        <source>Pick the audio the AEC Speaker plays while you record. The echo-cancelling track removes it from the mics.</source>
        <translation>選擇錄音時 AEC 揚聲器播放的音訊。回音消除音軌會將其從麥克風訊號中移除。</translation>
    </message>
    <message>
        <source>Remove the AEC Speaker Playback.</source>
        <translation>移除 AEC 揚聲器播放。</translation>
    </message>
    <message>
        <source>(this file has no AEC Speaker Playback channel)</source>
        <translation>（此檔案沒有 AEC 揚聲器播放聲道）</translation>
    </message>
    <message>
        <source>(load the audio the AEC Speaker will play while you record)</source>
        <translation>（載入錄音時 AEC 揚聲器將播放的音訊）</translation>
    </message>
    <message>
        <source>(no AEC Speaker Playback)</source>
        <translation>（無 AEC 揚聲器播放）</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>正在讀取 {name}…</translation>
    </message>
</context>
<context>
    <name>EqDialog</name>
    <message>
        <source>Peaking</source>
        <translation>峰值</translation>
    </message>
    <message>
        <source>Low shelf</source>
        <translation>低架</translation>
    </message>
    <message>
        <source>High shelf</source>
        <translation>高架</translation>
    </message>
    <message>
        <source>Low-pass</source>
        <translation>低通</translation>
    </message>
    <message>
        <source>High-pass</source>
        <translation>高通</translation>
    </message>
    <message>
        <source>Notch</source>
        <translation>陷波</translation>
    </message>
    <message>
        <source>Band-pass</source>
        <translation>帶通</translation>
    </message>
    <message>
        <source>EQ</source>
        <translation>等化器</translation>
    </message>
    <message>
        <source>How many stages run, from the first; the others are kept but bypassed.</source>
        <translation>從第一級起啟用的級數；其餘各級保留但被旁通。</translation>
    </message>
    <message>
        <source>Master gain:</source>
        <translation>總增益：</translation>
    </message>
    <message>
        <source>Active stages:</source>
        <translation>啟用級數：</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>類型</translation>
    </message>
    <message>
        <source>Frequency (Hz)</source>
        <translation>頻率 (Hz)</translation>
    </message>
    <message>
        <source>Gain (dB)</source>
        <translation>增益 (dB)</translation>
    </message>
    <message>
        <source>Q</source>
        <translation>Q</translation>
    </message>
    <message>
        <source>Flat</source>
        <translation>平坦</translation>
    </message>
    <message>
        <source>No stage and no master gain: the EQ is bypassed.</source>
        <translation>沒有任何級也沒有總增益：等化器被旁通。</translation>
    </message>
    <message>
        <source>Copy Coefficients</source>
        <translation>複製係數</translation>
    </message>
    <message>
        <source>Copy the biquads as a C array, at {rate} Hz, for firmware.</source>
        <translation>將 {rate} Hz 下的雙二階係數複製為 C 陣列，供韌體使用。</translation>
    </message>
</context>
<context>
    <name>EqParamButton</name>
    <message>
        <source>{summary} - Edit...</source>
        <translation>{summary} - 編輯...</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>關</translation>
    </message>
    <message>
        <source>1 stage</source>
        <translation>1 級</translation>
    </message>
    <message>
        <source>{n} stages</source>
        <translation>{n} 級</translation>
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
        <translation>● 錄音</translation>
    </message>
    <message>
        <source>Export Raw Audio and Video…</source>
        <translation>匯出原始音訊與影片…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk, together with the DoA camera video and its sync file. The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>將原始多聲道錄音連同 DoA 攝影機影片及其同步檔案一起儲存到磁碟。音軌的處理輸出不在此儲存 -- 請使用各音軌自己的「匯出音軌」。</translation>
    </message>
    <message>
        <source>Export Raw Audio…</source>
        <translation>匯出原始音訊…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk. The file holds the chosen hardware&apos;s channel count (6 for Grellis, 2 for VMQ2210, 12 for External). The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>將原始多聲道錄音儲存到磁碟。檔案包含所選硬體的聲道數（Grellis 為 6，VMQ2210 為 2，External 為 12）。音軌的處理輸出不在此儲存 -- 請使用各音軌自己的「匯出音軌」。</translation>
    </message>
    <message>
        <source>Each recording keeps at least one track</source>
        <translation>每個錄音至少保留一條音軌</translation>
    </message>
    <message>
        <source>Remove this track</source>
        <translation>移除此音軌</translation>
    </message>
    <message>
        <source>Tarkel:</source>
        <translation>Tarkel：</translation>
    </message>
    <message>
        <source>+ Add Track</source>
        <translation>+ 新增音軌</translation>
    </message>
    <message>
        <source>Close this recording</source>
        <translation>關閉此錄音</translation>
    </message>
    <message>
        <source>Swap Recording…</source>
        <translation>替換錄音…</translation>
    </message>
    <message>
        <source>Swap this recording for another file, keeping the Tarkel and every track&apos;s settings. The file must suit them: same channel count, and a sample rate every track can still run at.</source>
        <translation>以另一個檔案替換此錄音，保留 Tarkel 及每條音軌的設定。該檔案必須與之相符：聲道數相同，且取樣率仍可供每條音軌執行。</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>複製</translation>
    </message>
    <message>
        <source>Duplicate this recording</source>
        <translation>複製此錄音</translation>
    </message>
    <message>
        <source>Duplicate this recording: a copy with its Tarkel, section and every track&apos;s settings, added right below it.</source>
        <translation>複製此錄音：一個帶有其 Tarkel、區段及每條音軌設定的副本，加在其正下方。</translation>
    </message>
    <message>
        <source>Section:</source>
        <translation>區段：</translation>
    </message>
    <message>
        <source>Restrict every track of this recording to the selected section. Detected from a matching Audacity *_labels.txt next to the .wav.</source>
        <translation>將此錄音的每條音軌限制在所選區段內。區段從 .wav 旁相符的 Audacity *_labels.txt 中偵測。</translation>
    </message>
    <message>
        <source>Open the DoA window for this recording — live while recording, or offline replay for a loaded recording that was saved with its DoA video.</source>
        <translation>開啟此錄音的 DoA 視窗 —— 錄音時即時顯示，對隨 DoA 影片一起儲存的已載入錄音則離線重播。</translation>
    </message>
    <message>
        <source>Ambisonics</source>
        <translation>Ambisonics</translation>
    </message>
    <message>
        <source>Listen to this Pellow recording from inside a 3D view of the room, on headphones: the sound turns as you look around.</source>
        <translation>在房間的 3D 視圖中以耳機聆聽此 Pellow 錄音：環顧四周時聲音隨之轉動。</translation>
    </message>
    <message>
        <source>Transcription</source>
        <translation>轉寫</translation>
    </message>
    <message>
        <source>Transcribe every track of this recording, and score each one&apos;s word error rate against a reference text.</source>
        <translation>轉寫此錄音的每條音軌，並對照參考文字為每條音軌的詞錯誤率評分。</translation>
    </message>
    <message>
        <source>Start capturing raw audio from the selected input device at its native rate. Records every device channel; Save trims to the chosen hardware&apos;s channel count.</source>
        <translation>以所選輸入裝置的原生取樣率開始擷取原始音訊。錄製裝置的所有聲道；儲存時裁切為所選硬體的聲道數。</translation>
    </message>
</context>
<context>
    <name>LicensesDialog</name>
    <message>
        <source>Third-Party Licenses</source>
        <translation>第三方授權</translation>
    </message>
    <message>
        <source>THIRD_PARTY_LICENSES.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>找不到 THIRD_PARTY_LICENSES.txt。請重新安裝應用程式，或聯絡 {support_email}。</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>應用程式</translation>
    </message>
    <message>
        <source>Audio Processing Library</source>
        <translation>音訊處理函式庫</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation>無法開啟 {filename}：{error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation>載入錯誤（{name}）：{msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation>錄音錯誤（{name}）：{msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation>處理 {job} 時發生錯誤：{msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation>匯出失敗：{error}</translation>
    </message>
    <message>
        <source>Velmora Tarkel Interface v{version}</source>
        <translation>Velmora Tarkel Interface v{version}</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>頻譜圖</translation>
    </message>
    <message>
        <source>Toggle spectrogram view (log frequency, 40 Hz – Nyquist)</source>
        <translation>切換頻譜圖檢視（對數頻率，40 Hz – 奈奎斯特頻率）</translation>
    </message>
    <message>
        <source>Automatic &amp;Normalization</source>
        <translation>自動正規化(&amp;N)</translation>
    </message>
    <message>
        <source>Processing {job}: chunk {idx}/{n_chunks}</source>
        <translation>正在處理 {job}：第 {idx}/{n_chunks} 塊</translation>
    </message>
    <message>
        <source>{job} ready</source>
        <translation>{job} 已就緒</translation>
    </message>
    <message>
        <source>{job}: {msg}</source>
        <translation>{job}：{msg}</translation>
    </message>
    <message>
        <source>Playback is unavailable while recording — stop the recorder first.</source>
        <translation>錄音時無法播放 — 請先停止錄音機。</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>正在播放</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暫停</translation>
    </message>
    <message>
        <source>{basename}: {source}  ▶  from {time_seconds:.3f} s</source>
        <translation>{basename}：{source}  ▶  從 {time_seconds:.3f} s 開始</translation>
    </message>
    <message>
        <source>Processing: {source}… (10s chunks)</source>
        <translation>正在處理：{source}…（10 秒分塊）</translation>
    </message>
    <message>
        <source>Loading {basename}… {pct:.0f}%</source>
        <translation>正在載入 {basename}… {pct:.0f}%</translation>
    </message>
    <message>
        <source>Loaded {basename}.</source>
        <translation>已載入 {basename}。</translation>
    </message>
    <message>
        <source>Couldn&apos;t list the audio devices: {error}</source>
        <translation>無法列出音訊裝置：{error}</translation>
    </message>
    <message>
        <source>Same as Output</source>
        <translation>與輸出相同</translation>
    </message>
    <message>
        <source>AEC Speaker:</source>
        <translation>AEC 揚聲器：</translation>
    </message>
    <message>
        <source>Software update only works in the installed build, not when running from source.</source>
        <translation>軟體更新僅適用於已安裝的版本，從原始碼執行時無法使用。</translation>
    </message>
    <message>
        <source>No benchmark results found.</source>
        <translation>找不到基準測試結果。</translation>
    </message>
    <message>
        <source>Could not open {path}: {error}</source>
        <translation>無法開啟 {path}：{error}</translation>
    </message>
    <message>
        <source>Log file not found: {path}</source>
        <translation>找不到記錄檔：{path}</translation>
    </message>
    <message>
        <source>Failed to open log file: {error}</source>
        <translation>無法開啟記錄檔：{error}</translation>
    </message>
    <message>
        <source>Settings file not found: {path}</source>
        <translation>找不到設定檔：{path}</translation>
    </message>
    <message>
        <source>Failed to open settings file: {error}</source>
        <translation>無法開啟設定檔：{error}</translation>
    </message>
    <message>
        <source>Drag .wav or .flac onto the window to load</source>
        <translation>將 .wav 或 .flac 拖曳到視窗上即可載入</translation>
    </message>
    <message>
        <source>Live Recording</source>
        <translation>即時錄音</translation>
    </message>
    <message>
        <source>Benchmark Platform:</source>
        <translation>基準測試平台：</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>輸入：</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>輸出：</translation>
    </message>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>將 .wav 或 .flac 檔案拖曳到這裡
或按一下「載入錄音」</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>檔案(&amp;F)</translation>
    </message>
    <message>
        <source>Load &amp;Sample Recording</source>
        <translation>載入範例錄音(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>選項(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Languages</source>
        <translation>語言(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>工具(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>說明(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;User Manuals</source>
        <translation>使用手冊(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Debug</source>
        <translation>偵錯(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Load Recording…</source>
        <translation>載入錄音(&amp;L)…</translation>
    </message>
    <message>
        <source>Load one or more .wav or .flac files.</source>
        <translation>載入一個或多個 .wav 或 .flac 檔案。</translation>
    </message>
    <message>
        <source>Load &amp;Plugin…</source>
        <translation>載入外掛(&amp;P)…</translation>
    </message>
    <message>
        <source>Load one or more plugin Tarkels from .vmp / .vmp2 plugin files, or from a .zip / .tar.bz2 archive holding one.</source>
        <translation>從 .vmp / .vmp2 外掛檔案，或包含外掛的 .zip / .tar.bz2 壓縮檔載入一個或多個外掛 Tarkel。</translation>
    </message>
    <message>
        <source>Open Plugins &amp;Folder</source>
        <translation>開啟外掛資料夾(&amp;F)</translation>
    </message>
    <message>
        <source>Open the folder the app loads .vmp plugins from in the file explorer.</source>
        <translation>在檔案總管中開啟應用程式載入 .vmp 外掛的資料夾。</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>載入 Vavoroziziv Uzizevirar 校準(&amp;C)…</translation>
    </message>
    <message>
        <source>Load .dod calibrations for this session; those in the calibrations folder load at every start.</source>
        <translation>為本次工作階段載入 .dod 校準；校準資料夾中的校準會在每次啟動時載入。</translation>
    </message>
    <message>
        <source>Open &amp;Vavoroziziv Uzizevirar Folder</source>
        <translation>開啟 Vavoroziziv Uzizevirar 資料夾(&amp;V)</translation>
    </message>
    <message>
        <source>Open the folder of your Vavoroziziv Uzizevirar calibrations, which load at every start, in the file explorer.</source>
        <translation>在檔案總管中開啟您的 Vavoroziziv Uzizevirar 校準資料夾，其中的校準會在每次啟動時載入。</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>結束(&amp;X)</translation>
    </message>
    <message>
        <source>Quit the application.</source>
        <translation>結束應用程式。</translation>
    </message>
    <message>
        <source>Peak-normalize each processed track for display so its waveform fills the ±1 range. When off, tracks display at their raw output amplitude. Exported .wav files always carry the raw output either way.</source>
        <translation>顯示時依峰值正規化每條已處理音軌，使其波形填滿 ±1 範圍。關閉時，音軌依原始輸出振幅顯示。匯出的 .wav 檔案一律包含原始輸出。</translation>
    </message>
    <message>
        <source>&amp;Apply DoA to Recording…</source>
        <translation>對錄音套用 DoA(&amp;A)…</translation>
    </message>
    <message>
        <source>Run direction-of-arrival (DoA) tracking over a recording already on disk. Pick the .wav or the .avi; writes the tracked directions as &lt;name&gt;_doa.txt and the video with the dot drawn on it as &lt;name&gt;_doa.avi. A Pellow recording has no video: pick its .wav for the directions alone. With an Audacity label file &lt;name&gt;.txt beside it, also scores the result and writes &lt;name&gt;_score.png.</source>
        <translation>對磁碟上既有的錄音執行到達方向 (DoA) 追蹤。選擇 .wav 或 .avi；將追蹤到的方向寫入 &lt;name&gt;_doa.txt，並將畫有圓點的影片寫入 &lt;name&gt;_doa.avi。Pellow 錄音沒有影片：選擇其 .wav 僅取得方向。若旁邊有 Audacity 標籤檔 &lt;name&gt;.txt，還會為結果評分並寫入 &lt;name&gt;_score.png。</translation>
    </message>
    <message>
        <source>Generate Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>產生 Vavoroziziv Uzizevirar 校準(&amp;C)…</translation>
    </message>
    <message>
        <source>Measure a device from one of its 3QUEST takes and save the calibration as a .dod file, which the Vavoroziziv Uzizevirar lists.</source>
        <translation>根據裝置的一次 3QUEST 錄製量測該裝置，並將校準儲存為 .dod 檔案，Vavoroziziv Uzizevirar 會列出它。</translation>
    </message>
    <message>
        <source>&amp;Check for Update…</source>
        <translation>檢查更新(&amp;C)…</translation>
    </message>
    <message>
        <source>Ask the Velmora download server whether a newer version of the Tarkel Interface is available.</source>
        <translation>向 Velmora 下載伺服器查詢是否有較新版本的 Tarkel Interface。</translation>
    </message>
    <message>
        <source>Change&amp;log…</source>
        <translation>變更記錄(&amp;L)…</translation>
    </message>
    <message>
        <source>Show the per-version history of changes to the Tarkel Interface.</source>
        <translation>依版本顯示 Tarkel Interface 的變更歷史。</translation>
    </message>
    <message>
        <source>&amp;Third-Party Licenses…</source>
        <translation>第三方授權(&amp;T)…</translation>
    </message>
    <message>
        <source>Show the open-source notices and license texts of the third-party components bundled with this application.</source>
        <translation>顯示本應用程式隨附之第三方元件的開放原始碼聲明與授權文字。</translation>
    </message>
    <message>
        <source>&amp;View Logs</source>
        <translation>檢視記錄(&amp;V)</translation>
    </message>
    <message>
        <source>Open the current session&apos;s diagnostic log (application.log) in the default text editor.</source>
        <translation>在預設文字編輯器中開啟目前工作階段的診斷記錄 (application.log)。</translation>
    </message>
    <message>
        <source>&amp;Reload Plugins</source>
        <translation>重新載入外掛(&amp;R)</translation>
    </message>
    <message>
        <source>Reload every loaded plugin (built-in and .vmp) from disk and invalidate every cached result, so a recompile takes effect without restarting (development channel only).</source>
        <translation>從磁碟重新載入每個已載入的外掛（內建與 .vmp）並使所有快取結果失效，讓重新編譯不必重新啟動即可生效（僅限開發通道）。</translation>
    </message>
    <message>
        <source>&amp;Clear Cache…</source>
        <translation>清除快取(&amp;C)…</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models; they download again when next needed (development channel only).</source>
        <translation>刪除已下載的範例錄音與語音轉文字模型；下次需要時會重新下載（僅限開發通道）。</translation>
    </message>
    <message>
        <source>Open &amp;Benchmark Results</source>
        <translation>開啟基準測試結果(&amp;B)</translation>
    </message>
    <message>
        <source>Open the benchmark results behind each track&apos;s MCPS and memory, in the application that opens CSV files (development channel only).</source>
        <translation>在開啟 CSV 檔案的應用程式中開啟各音軌 MCPS 與記憶體所依據的基準測試結果（僅限開發通道）。</translation>
    </message>
    <message>
        <source>Open Samples Folder</source>
        <translation>開啟範例資料夾</translation>
    </message>
    <message>
        <source>Open the folder downloaded samples are cached in, in the file explorer.</source>
        <translation>在檔案總管中開啟快取已下載範例的資料夾。</translation>
    </message>
    <message>
        <source>View &amp;Settings File</source>
        <translation>檢視設定檔(&amp;S)</translation>
    </message>
    <message>
        <source>Open the user settings file (language, last export folder, ...) in the default text editor.</source>
        <translation>在預設文字編輯器中開啟使用者設定檔（語言、上次匯出資料夾……）。</translation>
    </message>
    <message>
        <source>Update &amp;Dunt Firmware…</source>
        <translation>更新 Dunt 韌體(&amp;D)…</translation>
    </message>
    <message>
        <source>Flash the Dunt with the raw firmware the tarkel needs (development channel only).</source>
        <translation>為 Dunt 燒錄 tarkel 所需的原始韌體（僅限開發通道）。</translation>
    </message>
    <message>
        <source>Open the {name} user manual (PDF).</source>
        <translation>開啟 {name} 使用手冊 (PDF)。</translation>
    </message>
    <message>
        <source>Load recording(s)</source>
        <translation>載入錄音</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)</source>
        <translation>音訊檔案 (*.wav *.flac);;WAV 檔案 (*.wav);;FLAC 檔案 (*.flac);;所有檔案 (*)</translation>
    </message>
    <message>
        <source>  — unsupported sample rate</source>
        <translation>  — 不支援的取樣率</translation>
    </message>
    <message>
        <source>Closed {basename}.</source>
        <translation>已關閉 {basename}。</translation>
    </message>
    <message>
        <source>Nothing to undo.</source>
        <translation>沒有可復原的動作。</translation>
    </message>
    <message>
        <source>Can&apos;t undo -- the file is no longer on disk.</source>
        <translation>無法復原 -- 該檔案已不在磁碟上。</translation>
    </message>
    <message>
        <source>Restored {basename}.</source>
        <translation>已還原 {basename}。</translation>
    </message>
    <message>
        <source>Can&apos;t undo track -- its recording is no longer open.</source>
        <translation>無法復原音軌 -- 其錄音已不再開啟。</translation>
    </message>
    <message>
        <source>Restored track.</source>
        <translation>已還原音軌。</translation>
    </message>
    <message>
        <source>WDM-KS could not open this device, so it is being captured through WASAPI shared mode via &quot;{wasapi_name}&quot;. Audio now passes through the Windows audio engine instead of bypassing it — you must configure the device manually (sample rate, channel count, and disable enhancements such as Voice Clarity) for correct operation.</source>
        <translation>WDM-KS 無法開啟此裝置，因此正透過 WASAPI 共用模式經由「{wasapi_name}」進行擷取。音訊現在會經過 Windows 音訊引擎而不是略過它——您必須手動設定此裝置（取樣率、聲道數，並關閉 Voice Clarity 等增強功能）才能正常運作。</translation>
    </message>
    <message>
        <source>One Live Recording at a time — close the current one (its ×) to add another.</source>
        <translation>一次只能有一個即時錄音 — 請先關閉目前的錄音（其 ×）再新增。</translation>
    </message>
    <message>
        <source>No input device available. Connect an input device — it appears in the Input dropdown automatically.</source>
        <translation>沒有可用的輸入裝置。請連接輸入裝置 — 它會自動出現在輸入下拉選單中。</translation>
    </message>
    <message>
        <source>Add a Live Recording. Choose its Tarkel, then click Record.</source>
        <translation>新增即時錄音。選擇其 Tarkel，然後按一下錄音。</translation>
    </message>
    <message>
        <source>There is already a Live Recording — close it (its ×) before adding another.</source>
        <translation>已有一個即時錄音 — 請先關閉它（其 ×）再新增。</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown.</source>
        <translation>未選擇輸入裝置。請從輸入下拉選單中選擇一個。</translation>
    </message>
    <message>
        <source>{basename}: pick hardware then click ● Record.</source>
        <translation>{basename}：選擇硬體，然後按一下 ● 錄音。</translation>
    </message>
    <message>
        <source>Stop playback before recording.</source>
        <translation>錄音前請先停止播放。</translation>
    </message>
    <message>
        <source>Another recorder is already capturing — stop it first.</source>
        <translation>另一個錄音機正在擷取 — 請先停止它。</translation>
    </message>
    <message>
        <source>Couldn&apos;t allocate {n_total} × {n_channels} float32 — reduce RECORDER_MAX_SEC.</source>
        <translation>無法配置 {n_total} × {n_channels} float32 — 請減小 RECORDER_MAX_SEC。</translation>
    </message>
    <message>
        <source>input device</source>
        <translation>輸入裝置</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown, then try again.</source>
        <translation>未選擇輸入裝置。請從輸入下拉選單中選擇一個，然後再試一次。</translation>
    </message>
    <message>
        <source>Recording {basename} ({n_channels} ch @ {khz:g} kHz, max {max_sec}s) from {device_name}…</source>
        <translation>正在從 {device_name} 錄製 {basename}（{n_channels} 聲道 @ {khz:g} kHz，最長 {max_sec} 秒）…</translation>
    </message>
    <message>
        <source>Nothing to export — render hasn&apos;t completed.</source>
        <translation>沒有可匯出的內容 — 算繪尚未完成。</translation>
    </message>
    <message>
        <source>Exported {filename}</source>
        <translation>已匯出 {filename}</translation>
    </message>
    <message>
        <source>Device rescan failed: {error}</source>
        <translation>重新掃描裝置失敗：{error}</translation>
    </message>
    <message>
        <source>Wait for {basename} to finish loading.</source>
        <translation>請等待 {basename} 載入完成。</translation>
    </message>
    <message>
        <source>Duplicated {basename}.</source>
        <translation>已複製 {basename}。</translation>
    </message>
    <message>
        <source>{kit} can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>{kit} 無法在 {name}（{channels} 聲道，{rate} kHz）上執行。</translation>
    </message>
    <message>
        <source>Track {n} plays channel {ch}, which {name} doesn&apos;t have ({channels} channels).</source>
        <translation>軌道 {n} 播放聲道 {ch}，而 {name} 沒有該聲道（{channels} 聲道）。</translation>
    </message>
    <message>
        <source>Track {n} ({mode}) can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>軌道 {n}（{mode}）無法在 {name}（{channels} 聲道，{rate} kHz）上執行。</translation>
    </message>
    <message>
        <source>Track {n} runs at {track_rate} kHz, which {name} ({rate} kHz) can&apos;t provide.</source>
        <translation>軌道 {n} 以 {track_rate} kHz 執行，而 {name}（{rate} kHz）無法提供。</translation>
    </message>
    <message>
        <source>Swap {basename} for another recording</source>
        <translation>將 {basename} 替換為另一個錄音</translation>
    </message>
    <message>
        <source>Can&apos;t swap in this recording</source>
        <translation>無法換入此錄音</translation>
    </message>
    <message>
        <source>The current recording is unchanged.</source>
        <translation>目前的錄音未變更。</translation>
    </message>
    <message>
        <source>Swapping in {basename}…</source>
        <translation>正在換入 {basename}…</translation>
    </message>
    <message>
        <source>Choose the AEC Speaker Playback</source>
        <translation>選擇 AEC 揚聲器播放</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;All files (*)</source>
        <translation>音訊檔案 (*.wav *.flac);;所有檔案 (*)</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the AEC Speaker Playback: {error}</source>
        <translation>無法讀取 AEC 揚聲器播放：{error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record.</source>
        <translation>已載入 AEC 揚聲器播放 {name}：錄音時會播放。</translation>
    </message>
    <message>
        <source>(no sample audio available)</source>
        <translation>（沒有可用的範例音訊）</translation>
    </message>
    <message>
        <source>channel {n}</source>
        <translation>聲道 {n}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback</source>
        <translation>AEC 揚聲器播放</translation>
    </message>
    <message>
        <source>Horizontal angle (°)</source>
        <translation>水平角度（°）</translation>
    </message>
    <message>
        <source>Updated {name} configuration for this track.</source>
        <translation>已更新此音軌的 {name} 設定。</translation>
    </message>
    <message>
        <source>Live monitoring off.</source>
        <translation>即時監聽已關閉。</translation>
    </message>
    <message>
        <source>Live monitoring: track not found.</source>
        <translation>即時監聽：找不到音軌。</translation>
    </message>
    <message>
        <source>Live monitoring: pick a source first.</source>
        <translation>即時監聽：請先選擇一個來源。</translation>
    </message>
    <message>
        <source>Live monitoring: no factory for &apos;{source}&apos;.</source>
        <translation>即時監聽：&apos;{source}&apos; 沒有工廠。</translation>
    </message>
    <message>
        <source>Live monitoring (recording): {source}</source>
        <translation>即時監聽（錄音中）：{source}</translation>
    </message>
    <message>
        <source>Live monitoring: no input device selected.</source>
        <translation>即時監聽：未選擇輸入裝置。</translation>
    </message>
    <message>
        <source>Live monitoring: {error}</source>
        <translation>即時監聽：{error}</translation>
    </message>
    <message>
        <source>Live monitoring: {source}</source>
        <translation>即時監聽：{source}</translation>
    </message>
    <message>
        <source>Live monitoring isn&apos;t available on an echo-cancelling track.</source>
        <translation>回音消除音軌不支援即時監聽。</translation>
    </message>
    <message>
        <source>Stop recording before updating the Dunt&apos;s firmware.</source>
        <translation>更新 Dunt 韌體前請先停止錄音。</translation>
    </message>
    <message>
        <source>No input device</source>
        <translation>無輸入裝置</translation>
    </message>
    <message>
        <source>{product_name} detected; more than one Velmora CDC port is connected — unplug the others to switch it to raw mode.</source>
        <translation>偵測到 {product_name}；連接了多個 Velmora CDC 連接埠 — 請拔除其他連接埠後再切換到原始模式。</translation>
    </message>
    <message>
        <source>{product_name} detected; no Velmora CDC port found for raw-mode switch.</source>
        <translation>偵測到 {product_name}；找不到用於切換到原始模式的 Velmora CDC 連接埠。</translation>
    </message>
    <message>
        <source>Switching {product_name} to raw mode on {com_port}…</source>
        <translation>正在透過 {com_port} 將 {product_name} 切換到原始模式…</translation>
    </message>
    <message>
        <source>Sent &apos;{cmd}&apos; — waiting for {product_name} to re-enumerate…</source>
        <translation>已傳送「{cmd}」— 正在等待 {product_name} 重新列舉…</translation>
    </message>
    <message>
        <source> Video: {frames} frames, {mb:.0f} MB.</source>
        <translation> 影片：{frames} 幀，{mb:.0f} MB。</translation>
    </message>
    <message>
        <source>Nothing to export — record first.</source>
        <translation>沒有可匯出的內容 — 請先錄音。</translation>
    </message>
    <message>
        <source>Exported {filename} ({n_export} ch, {duration_s:.2f}s).{extra}</source>
        <translation>已匯出 {filename}（{n_export} 聲道，{duration_s:.2f} 秒）。{extra}</translation>
    </message>
    <message>
        <source>Video export failed: {error}.</source>
        <translation>影片匯出失敗：{error}。</translation>
    </message>
    <message>
        <source>Couldn&apos;t start the AEC Speaker Playback: {error}</source>
        <translation>無法啟動 AEC 揚聲器播放：{error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibration failed: no clear echo of the sweep. Is the AEC Speaker on? The playback is left unaligned.</source>
        <translation>AEC 揚聲器播放校準失敗：未偵測到掃頻的清晰回音。AEC 揚聲器是否已開啟？播放未對齊。</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibrated: the echo reaches the mics {ms:.1f} ms after it plays; the playback now leads the echo by {lead:.1f} ms.</source>
        <translation>AEC 揚聲器播放已校準：回音在播放後 {ms:.1f} ms 到達麥克風；現在播放領先回音 {lead:.1f} ms。</translation>
    </message>
    <message>
        <source>Load Plugin</source>
        <translation>載入外掛</translation>
    </message>
    <message>
        <source>These plugins could not be loaded:

{details}</source>
        <translation>無法載入以下外掛：

{details}</translation>
    </message>
    <message>
        <source>Loaded plugin “{version}” ({n} interface(s)).</source>
        <translation>已載入外掛「{version}」（{n} 個介面）。</translation>
    </message>
    <message>
        <source>Loaded {count} plugins: {names}.</source>
        <translation>已載入 {count} 個外掛：{names}。</translation>
    </message>
    <message>
        <source>Select plugin(s)</source>
        <translation>選擇外掛</translation>
    </message>
    <message>
        <source>Velmora plugin (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;All files (*)</source>
        <translation>Velmora 外掛 (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;所有檔案 (*)</translation>
    </message>
    <message>
        <source>Can&apos;t reload plugins while processing is in progress — try again in a moment.</source>
        <translation>處理進行中，無法重新載入外掛 — 請稍後再試。</translation>
    </message>
    <message>
        <source>built-in kits</source>
        <translation>內建套件</translation>
    </message>
    <message>
        <source>Reload Plugins</source>
        <translation>重新載入外掛</translation>
    </message>
    <message>
        <source>Some plugins failed to reload (previous build kept loaded):

{details}</source>
        <translation>部分外掛重新載入失敗（保留先前的版本）：

{details}</translation>
    </message>
    <message>
        <source>Reloaded: {names}.</source>
        <translation>已重新載入：{names}。</translation>
    </message>
    <message>
        <source>This sample is no longer available online — check for an application update.</source>
        <translation>此樣本已無法在線上取得——請檢查應用程式更新。</translation>
    </message>
    <message>
        <source>Downloading samples…</source>
        <translation>正在下載樣本…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Samples</source>
        <translation>樣本</translation>
    </message>
    <message>
        <source>Sample download cancelled.</source>
        <translation>樣本下載已取消。</translation>
    </message>
    <message>
        <source>Sample download failed: {error}</source>
        <translation>樣本下載失敗：{error}</translation>
    </message>
    <message>
        <source>Failed to open plugins folder: {error}</source>
        <translation>無法開啟外掛程式資料夾：{error}</translation>
    </message>
    <message>
        <source>Failed to open the Vavoroziziv Uzizevirar folder: {error}</source>
        <translation>無法開啟 Vavoroziziv Uzizevirar 資料夾：{error}</translation>
    </message>
    <message>
        <source>Failed to open samples folder: {error}</source>
        <translation>無法開啟樣本資料夾：{error}</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar Calibration</source>
        <translation>載入 Vavoroziziv Uzizevirar 校準</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Vavoroziziv Uzizevirar 校準檔案 (*.dod)</translation>
    </message>
    <message>
        <source>Calibration loaded: Tarkel &gt; {kits}</source>
        <translation>已載入校準：Tarkel &gt; {kits}</translation>
    </message>
    <message>
        <source>These calibrations could not be loaded:

{details}</source>
        <translation>無法載入以下校準：

{details}</translation>
    </message>
    <message>
        <source>Stop playback first — the Ambisonics window uses the audio devices itself.</source>
        <translation>請先停止播放 — Ambisonics 視窗會自行使用音訊裝置。</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available — can&apos;t open the Ambisonics window.</source>
        <translation>Pellow 套件無法使用 — 無法開啟 Ambisonics 視窗。</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the Ambisonics window: {error}</source>
        <translation>無法開啟 Ambisonics 視窗：{error}</translation>
    </message>
    <message>
        <source>{hardware!r} has no 4-channel WXYZ mapping — can&apos;t open DoA window.</source>
        <translation>{hardware!r} 沒有 4 聲道 WXYZ 對應 — 無法開啟 DoA 視窗。</translation>
    </message>
    <message>
        <source>Close the Transcription windows and wait for any sample download to finish before clearing the cache.</source>
        <translation>清除快取前，請關閉轉錄視窗並等待所有樣本下載完成。</translation>
    </message>
    <message>
        <source>Clear Cache</source>
        <translation>清除快取</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models ({size} MB)?

{folders}</source>
        <translation>刪除已下載的樣本錄音和語音轉文字模型（{size} MB）？

{folders}</translation>
    </message>
    <message>
        <source>Cache partly cleared: {count} file(s) could not be deleted, e.g. {path}</source>
        <translation>快取已部分清除：{count} 個檔案無法刪除，例如 {path}</translation>
    </message>
    <message>
        <source>Cache cleared ({size} MB).</source>
        <translation>快取已清除（{size} MB）。</translation>
    </message>
    <message>
        <source>Opening the Ambisonics window was cancelled.</source>
        <translation>已取消開啟 Ambisonics 視窗。</translation>
    </message>
    <message>
        <source>Generate Calibration</source>
        <translation>產生校準</translation>
    </message>
    <message>
        <source>{file} already exists. Replace it?</source>
        <translation>{file} 已存在。要取代它嗎？</translation>
    </message>
    <message>
        <source>Generate Calibration failed</source>
        <translation>產生校準失敗</translation>
    </message>
    <message>
        <source>Saved {file}, but it could not be listed: {err}</source>
        <translation>已儲存 {file}，但無法將其列出：{err}</translation>
    </message>
    <message>
        <source>Saved {file}.</source>
        <translation>已儲存 {file}。</translation>
    </message>
    <message>
        <source>Choose Tarkel &gt; {kit} to use it.</source>
        <translation>選擇 Tarkel &gt; {kit} 以使用它。</translation>
    </message>
    <message>
        <source>It is listed for this session. Copy it into {folder} to have it at every start, or load it again with File &gt; Load Vavoroziziv Uzizevirar Calibration.</source>
        <translation>它僅在本次工作階段中列出。將其複製到 {folder} 可在每次啟動時使用，或透過 檔案 &gt; 載入 Vavoroziziv Uzizevirar 校準 再次載入。</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>（未選擇演算法）</translation>
    </message>
    <message>
        <source>no algorithm selected</source>
        <translation>未選擇演算法</translation>
    </message>
    <message>
        <source>still rendering — wait for the waveform, then press Update</source>
        <translation>仍在算繪 — 請等待波形出現，然後按 更新</translation>
    </message>
    <message>
        <source>Wait for the running job to finish first.</source>
        <translation>請等待正在執行的工作完成。</translation>
    </message>
    <message>
        <source>nothing rendered for this track</source>
        <translation>此音軌沒有算繪結果</translation>
    </message>
    <message>
        <source>Apply DoA</source>
        <translation>套用 DoA</translation>
    </message>
    <message>
        <source>Analyzing {name}…</source>
        <translation>正在分析 {name}…</translation>
    </message>
    <message>
        <source>Rendering {name}…</source>
        <translation>正在算繪 {name}…</translation>
    </message>
    <message>
        <source>Can&apos;t apply DoA</source>
        <translation>無法套用 DoA</translation>
    </message>
    <message>
        <source>Apply DoA failed</source>
        <translation>套用 DoA 失敗</translation>
    </message>
    <message>
        <source>Apply DoA cancelled.</source>
        <translation>已取消套用 DoA。</translation>
    </message>
    <message>
        <source>Apply DoA to recording</source>
        <translation>對錄音套用 DoA</translation>
    </message>
    <message>
        <source>Recordings (*.wav *.flac *.avi);;Audio files (*.wav *.flac);;Video files (*.avi);;All files (*)</source>
        <translation>錄音 (*.wav *.flac *.avi);;音訊檔案 (*.wav *.flac);;視訊檔案 (*.avi);;所有檔案 (*)</translation>
    </message>
    <message>
        <source>A Pellow recording needs no video: load it with the Pellow selected as its Tarkel, then try again.</source>
        <translation>Pellow 錄音不需要視訊：請在 Tarkel 中選擇 Pellow 後載入它，然後再試一次。</translation>
    </message>
    <message>
        <source>This recording was made with {kit}, whose camera comes with its plugin. Load that plugin and try again.</source>
        <translation>此錄音由 {kit} 製作，其攝影機隨其外掛程式提供。請載入該外掛程式後再試一次。</translation>
    </message>
    <message>
        <source>No camera calibration was found, so the dot can&apos;t be placed on the video.</source>
        <translation>找不到攝影機校正，因此無法在視訊上放置圓點。</translation>
    </message>
    <message>
        <source>The camera calibration at {path} couldn&apos;t be read.</source>
        <translation>無法讀取位於 {path} 的攝影機校正。</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available, so its recording can&apos;t be analyzed.</source>
        <translation>Pellow 套件無法使用，因此無法分析其錄音。</translation>
    </message>
    <message>
        <source>The estimator never found a source. Check that the recording carries the Pellow&apos;s raw W, X, Y and Z channels.</source>
        <translation>估計器從未找到聲源。請檢查錄音是否包含 Pellow 的原始 W、X、Y 和 Z 聲道。</translation>
    </message>
    <message>
        <source>The tracker never locked onto a source, so the video has no dot on it. Check that the recording carries the raw microphone channels.</source>
        <translation>追蹤器從未鎖定聲源，因此視訊上沒有圓點。請檢查錄音是否包含原始麥克風聲道。</translation>
    </message>
    <message>
        <source>This pair had no sync file, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>此組檔案沒有同步檔案，因此視訊時間是依影格數估算的。圓點可能略微落後於畫面。</translation>
    </message>
    <message>
        <source>{name} — {locked} tracked updates over {dur:.1f}s.</source>
        <translation>{name} — {dur:.1f} 秒內追蹤更新 {locked} 次。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation: angular error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>方位角+仰角：角度誤差 {err:.1f}° · 偵測 {det:.0f}% · 誤報 {fa:.0f}%</translation>
    </message>
    <message>
        <source>Azimuth: azimuth error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>方位角：方位角誤差 {err:.1f}° · 偵測 {det:.0f}% · 誤報 {fa:.0f}%</translation>
    </message>
    <message>
        <source>Scored against {labels} ({n} labels):</source>
        <translation>對照 {labels}（{n} 個標籤）評分：</translation>
    </message>
    <message>
        <source>Wrote:</source>
        <translation>已寫入：</translation>
    </message>
    <message>
        <source>{labels} is beside this recording but holds no readable labels, so the result wasn&apos;t scored. Each line needs a start time, an end time and a direction, tab-separated — for example:
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</source>
        <translation>{labels} 位於此錄音旁，但沒有可讀的標籤，因此未對結果評分。每行需要以定位字元分隔的開始時間、結束時間和方向，例如：
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</translation>
    </message>
    <message>
        <source>DoA applied</source>
        <translation>已套用 DoA</translation>
    </message>
    <message>
        <source>DoA applied to {name} — angular error {err:.1f}°, detection {det:.0f}%, false alarm {fa:.0f}%.</source>
        <translation>已對 {name} 套用 DoA — 角度誤差 {err:.1f}°，偵測 {det:.0f}%，誤報 {fa:.0f}%。</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values} and {video}.</source>
        <translation>已對 {name} 套用 DoA — 已寫入 {values} 和 {video}。</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values}.</source>
        <translation>已對 {name} 套用 DoA — 已寫入 {values}。</translation>
    </message>
    <message>
        <source>Loading plugins…</source>
        <translation>正在載入外掛…</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>匯出</translation>
    </message>
    <message>
        <source>Exporting {filename}…</source>
        <translation>正在匯出 {filename}…</translation>
    </message>
    <message>
        <source>Export of {filename} cancelled.</source>
        <translation>已取消匯出 {filename}。</translation>
    </message>
    <message>
        <source>This output device isn&apos;t configured for 48 kHz.
To fix this issue:</source>
        <translation>此輸出裝置未設定為 48 kHz。
解決方法：</translation>
    </message>
    <message>
        <source>  1. Right-click the speaker icon in the taskbar → “Sound settings”.
  2. Click the device under “Output” → “Properties”.
  3. Under “Format”, choose a 48000 Hz option (e.g. “24 bit, 48000 Hz”).</source>
        <translation>  1. 以滑鼠右鍵按一下工作列中的喇叭圖示 →「音效設定」。
  2. 按一下「輸出」下的裝置 →「內容」。
  3. 在「格式」下選擇 48000 Hz 的選項（例如「24 位元，48000 Hz」）。</translation>
    </message>
    <message>
        <source>  1. Open Audio MIDI Setup (Applications → Utilities).
  2. Select this device in the sidebar.
  3. Set “Format” to 48000 Hz.</source>
        <translation>  1. 開啟「音訊 MIDI 設定」（應用程式 → 工具程式）。
  2. 在側邊欄中選擇此裝置。
  3. 將「格式」設為 48000 Hz。</translation>
    </message>
    <message>
        <source>  1. Open your sound settings (e.g. pavucontrol, or GNOME/KDE Sound).
  2. Select this device&apos;s output profile.
  3. Choose a 48000 Hz sample rate, or set default-sample-rate = 48000 in your PipeWire / PulseAudio configuration.</source>
        <translation>  1. 開啟音效設定（例如 pavucontrol，或 GNOME/KDE 的音效）。
  2. 選擇此裝置的輸出設定檔。
  3. 選擇 48000 Hz 取樣率，或在 PipeWire / PulseAudio 設定中設定 default-sample-rate = 48000。</translation>
    </message>
    <message>
        <source>Detected &lt;b&gt;{product_name}&lt;/b&gt;, which is not in raw mode.&lt;br&gt;&lt;br&gt;The recorder needs the device in raw mode (12 ch, 48 kHz). Switch it now by sending &lt;code&gt;{cmd}&lt;/code&gt; on {com_port}?&lt;br&gt;&lt;br&gt;The device will reboot and re-enumerate as &quot;Velmora Raw&quot;. If you decline, the device is left out of the Input dropdown.</source>
        <translation>偵測到 &lt;b&gt;{product_name}&lt;/b&gt;，它不處於原始模式。&lt;br&gt;&lt;br&gt;錄音器需要裝置處於原始模式（12 聲道，48 kHz）。現在透過在 {com_port} 上傳送 &lt;code&gt;{cmd}&lt;/code&gt; 切換嗎？&lt;br&gt;&lt;br&gt;裝置將重新啟動並重新列舉為「Velmora Raw」。如果拒絕，該裝置將不會出現在輸入下拉清單中。</translation>
    </message>
    <message>
        <source>Failed to send &apos;{cmd}&apos;: {error}</source>
        <translation>無法傳送「{cmd}」：{error}</translation>
    </message>
    <message>
        <source>Apply DoA writes its results beside {name}, but {folder} can&apos;t be written ({reason}): copy the recording and its sidecars to a folder you can write, such as {home}, and apply DoA to the copy.</source>
        <translation>套用 DoA 會把結果寫在 {name} 旁邊，但 {folder} 無法寫入（{reason}）：請將該錄音及其附屬檔案複製到您可以寫入的資料夾（例如 {home}），然後對副本套用 DoA。</translation>
    </message>
    <message>
        <source>Export processed .wav</source>
        <translation>匯出處理後的 .wav</translation>
    </message>
    <message>
        <source>WAV files (*.wav)</source>
        <translation>WAV 檔案 (*.wav)</translation>
    </message>
    <message>
        <source>Sample Rate: {rate}</source>
        <translation>取樣率：{rate}</translation>
    </message>
    <message>
        <source>EQ: On</source>
        <translation>等化器：開</translation>
    </message>
    <message>
        <source>EQ: Off</source>
        <translation>等化器：關</translation>
    </message>
    <message>
        <source>Recording {n}</source>
        <translation>錄音 {n}</translation>
    </message>
    <message>
        <source>Export recording</source>
        <translation>匯出錄音</translation>
    </message>
    <message>
        <source>User manual not found: {name}.pdf in {folder} — please reinstall the application.</source>
        <translation>在 {folder} 中找不到使用手冊：{name}.pdf — 請重新安裝應用程式。</translation>
    </message>
    <message>
        <source>Failed to open {filename} in {folder}: {error}</source>
        <translation>無法開啟 {folder} 中的 {filename}：{error}</translation>
    </message>
    <message>
        <source>The camera take of {name} can&apos;t be used: {reason}.</source>
        <translation>無法使用 {name} 的攝影機錄製：{reason}。</translation>
    </message>
    <message>
        <source>{reason}, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>{reason}，因此視訊時間是依影格數估算的。圓點可能略微落後於畫面。</translation>
    </message>
    <message>
        <source>{reason}, so the video&apos;s timing is estimated from its frame count.</source>
        <translation>{reason}，因此視訊時間依影格數估算。</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>正在讀取 {name}…</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record. {note}</source>
        <translation>已載入 AEC 揚聲器播放 {name}：錄音時會播放。{note}</translation>
    </message>
    <message>
        <source>Loaded {basename}: {note}</source>
        <translation>已載入 {basename}：{note}</translation>
    </message>
    <message>
        <source>…and {count} more; Help ▸ View Logs lists them all.</source>
        <translation>…還有 {count} 個；說明 ▸ 檢視記錄 中列出了全部。</translation>
    </message>
    <message>
        <source>The DoA values were written ({written}), but the video {video} was not.</source>
        <translation>DoA 數值已寫入（{written}），但影片 {video} 未寫入。</translation>
    </message>
    <message>
        <source>The earlier {video} is left as it was.</source>
        <translation>先前的 {video} 保持原樣。</translation>
    </message>
    <message>
        <source>Apply DoA stopped on an error that carries no message.</source>
        <translation>套用 DoA 因一個沒有訊息的錯誤而停止。</translation>
    </message>
    <message>
        <source>{n} of the {total} frames of {video} couldn&apos;t be decoded, so the frame before each is shown in its place.</source>
        <translation>{video} 的 {total} 幀中有 {n} 幀無法解碼，因此在其位置顯示前一幀。</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. The video shows no dot; measure the camera again with calibrate_camera.sh.</source>
        <translation>無法使用攝影機校正 {file}：{reason}。視訊上沒有圓點；請用 calibrate_camera.sh 重新量測攝影機。</translation>
    </message>
</context>
<context>
    <name>MicStreamStatus</name>
    <message>
        <source>Mic stream failed: {err}</source>
        <translation>麥克風音訊串流失敗：{err}</translation>
    </message>
    <message>
        <source>Mic stream failed: {err} — waiting for the device to come back…</source>
        <translation>麥克風音訊串流失敗：{err} — 正在等待裝置恢復…</translation>
    </message>
</context>
<context>
    <name>PluginConfigDialog</name>
    <message>
        <source>Configure {name}</source>
        <translation>設定 {name}</translation>
    </message>
    <message>
        <source>Track Settings</source>
        <translation>音軌設定</translation>
    </message>
    <message>
        <source>This plugin exposes no configurable parameters.</source>
        <translation>此外掛沒有可設定的參數。</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>還原預設值</translation>
    </message>
    <message>
        <source>(unsupported)</source>
        <translation>(不支援)</translation>
    </message>
    <message>
        <source>Paste (x, y, z) from the DoA window</source>
        <translation>從 DoA 視窗貼上 (x, y, z)</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>取樣率：</translation>
    </message>
    <message>
        <source>Paste Direction</source>
        <translation>貼上方向</translation>
    </message>
</context>
<context>
    <name>PolarPatternWindow</name>
    <message>
        <source>Done.</source>
        <translation>完成。</translation>
    </message>
    <message>
        <source>Loading the measurement…</source>
        <translation>正在載入量測資料…</translation>
    </message>
    <message>
        <source>Failed.</source>
        <translation>失敗。</translation>
    </message>
    <message>
        <source>Save Figure</source>
        <translation>儲存圖</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>PNG 影像 (*.png)</translation>
    </message>
    <message>
        <source>Acoustic Measurements</source>
        <translation>聲學測量</translation>
    </message>
    <message>
        <source>Stimulus:</source>
        <translation>激勵：</translation>
    </message>
    <message>
        <source>Sweep</source>
        <translation>掃頻</translation>
    </message>
    <message>
        <source>A 1 s logarithmic sweep, deconvolved into
impulse responses (vmtools&apos; polar_plot).
A denoiser suppresses a sweep as noise:
judge AI modes under Speech.</source>
        <translation>1 s 對數掃頻，經反摺積得到
脈衝響應（vmtools 的 polar_plot）。
降噪器會把掃頻當作雜訊抑制：
請在語音下評判 AI 模式。</translation>
    </message>
    <message>
        <source>Speech</source>
        <translation>語音</translation>
    </message>
    <message>
        <source>12 s of speech; the output&apos;s level on the
frames where the speech is active. The track
runs exactly as configured, AI included, so
nonlinear and AI modes can be judged.</source>
        <translation>12 s 語音；輸出電平取自
語音活動的影格。音軌完全按
設定執行（包括 AI），因此
可以評判非線性和 AI 模式。</translation>
    </message>
    <message>
        <source>Polar Plot</source>
        <translation>極座標圖</translation>
    </message>
    <message>
        <source>Heatmap</source>
        <translation>熱圖</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>靈敏度</translation>
    </message>
    <message>
        <source>Noise PSD</source>
        <translation>雜訊 PSD</translation>
    </message>
    <message>
        <source>SNR</source>
        <translation>訊雜比</translation>
    </message>
    <message>
        <source>Save PNG…</source>
        <translation>儲存 PNG…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>{step} — step {done} of {total}</source>
        <translation>{step} — 第 {done} 步，共 {total} 步</translation>
    </message>
    <message>
        <source>Computing the polar pattern…</source>
        <translation>正在計算極座標指向圖…</translation>
    </message>
</context>
<context>
    <name>ProcessorPane</name>
    <message>
        <source>(None)</source>
        <translation>（無）</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used as a reference for performance
comparison.</source>
        <translation>輸出經過均衡的全向麥克風訊號，
用作效能比較的參考。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing the pure hardware directionality.</source>
        <translation>輸出經過均衡的偶極麥克風訊號，
展示純粹的硬體指向性。</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer toward the
speaker&apos;s mouth preserving natural voice quality.</source>
        <translation>朝向說話人嘴部的固定無失真波束成形器，
保留自然的語音音質。</translation>
    </message>
    <message>
        <source>The VMQ2210 Linear Cardioid, after an echo
canceller that removes what the loudspeaker
plays from both microphones.</source>
        <translation>VMQ2210 Linear Cardioid，後接回聲消除器，
從兩個麥克風中去除揚聲器
播放的聲音。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, maintaining
minimal distortion.</source>
        <translation>動態切換極座標指向模式以儘量降低
背景雜訊的波束成形器，
失真極小。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
remove plosives and maintain minimal distortion.</source>
        <translation>動態切換極座標指向模式以儘量降低
背景雜訊的波束成形器，經過調校
可去除爆破音並保持極小失真。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
better suppress interfering speech.</source>
        <translation>動態切換極座標指向模式以儘量降低
背景雜訊的波束成形器，經過調校
可更好地抑制干擾語音。</translation>
    </message>
    <message>
        <source>Combines an adaptive beamformer with an AI
denoiser running in parallel to achieve stronger
noise suppression while maintaining low CPU usage.</source>
        <translation>將自適應波束成形器與並行執行的 AI
降噪器結合，在保持低 CPU 佔用的同時
實現更強的雜訊抑制。</translation>
    </message>
    <message>
        <source>An enhanced beamformer, providing stronger
background noise suppression, while introducing
some distortion and artifacts.</source>
        <translation>增強型波束成形器，提供更強的
背景雜訊抑制，但會帶來
一些失真和偽影。</translation>
    </message>
    <message>
        <source>The fixed beam with nonlinear suppression
on top: stronger background noise
suppression, while introducing some
distortion and artifacts.</source>
        <translation>在固定波束之上疊加非線性抑制：
更強的背景雜訊
抑制，但會帶來一些
失真和偽影。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing pure hardware directionality.</source>
        <translation>輸出經過均衡的偶極麥克風訊號，
展示純粹的硬體指向性。</translation>
    </message>
    <message>
        <source>An enhanced beamformer providing stronger
background-noise suppression.</source>
        <translation>增強型波束成形器，提供更強的
背景雜訊抑制。</translation>
    </message>
    <message>
        <source>An anti-speech beamformer that rejects the
wearer&apos;s voice to capture the surrounding
ambient sound.</source>
        <translation>反語音波束成形器，抑制佩戴者的
聲音以拾取周圍的
環境聲。</translation>
    </message>
    <message>
        <source>A linear beamformer that adapts its directivity
to the surroundings.</source>
        <translation>可根據周圍環境調整指向性的
線性波束成形器。</translation>
    </message>
    <message>
        <source>A fixed beam tuned for speech-to-text: an AI
denoiser guides the beam but is never applied
to the audio, preserving voice fidelity.</source>
        <translation>為語音轉文字調校的固定波束：AI
降噪器引導波束但從不作用於
音訊，從而保持語音保真度。</translation>
    </message>
    <message>
        <source>The same transcription beam, steering itself
toward the dominant speaker instead of a
fixed angle.</source>
        <translation>同一轉寫波束，自動轉向
主要說話人，而不是
固定角度。</translation>
    </message>
    <message>
        <source>Raw microphone output without any EQ applied</source>
        <translation>未經任何均衡的原始麥克風輸出</translation>
    </message>
    <message>
        <source>Applies an EQ to the raw supercardioid boom mic
sample output. Tuned for a 5cm distance from
the user&apos;s mouth.</source>
        <translation>對超心形吊杆麥克風的原始取樣輸出
進行均衡。針對距使用者嘴部 5 釐米
的距離調校。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used for multiple directions speech
capture or as a reference for performance
comparison.</source>
        <translation>輸出經過均衡的全向麥克風訊號，
用於多方向語音拾取，
或用作效能比較
的參考。</translation>
    </message>
    <message>
        <source>Provides multiple voice pickup options to
capture high-quality audio while reducing
background noise.</source>
        <translation>提供多種語音拾取選項，
在降低背景雜訊的同時
拾取高質量音訊。</translation>
    </message>
    <message>
        <source>Uses a consistent cardioid left/right pickup
pattern to create a natural sense of space,
ideal for music, room recordings, and other
immersive content.</source>
        <translation>使用一致的左/右心形拾音
指向模式營造自然的空間感，
適合音樂、房間錄音以及其他
沉浸式內容。</translation>
    </message>
    <message>
        <source>A nonlinear shotgun beam: stronger off-axis noise
suppression than Linear Shotgun, with an optional AI
denoiser (the AI setting).</source>
        <translation>非線性槍式波束：比 Linear Shotgun
更強的離軸雜訊抑制，可選配 AI
降噪器（AI 設定）。</translation>
    </message>
    <message>
        <source>The nonlinear shotgun beam with an AI denoiser feeding
the beamformer (side-chain) plus a second AI denoiser
on the output, for the strongest noise suppression.</source>
        <translation>非線性槍式波束，由一個 AI 降噪器為
波束成形器提供側鏈輸入，輸出端再接第二個 AI
降噪器，實現最強的雜訊抑制。</translation>
    </message>
    <message>
        <source>Control signal, not audio, in the kit&apos;s axes:
the talker&apos;s azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1.</source>
        <translation>控制訊號而非音訊，基於套件座標軸：
說話人的方位角，沿 +Y 為 0°，
朝 -X 為正，-180° 到 180° 對應 -1 到 1。</translation>
    </message>
    <message>
        <source>Stereo control signal, not audio, in the kit&apos;s
axes. Ch1: azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1. Ch2:
elevation, 0° in the X-Y plane, positive toward
+Z, -90° to 90° as -0.5 to 0.5.</source>
        <translation>立體聲控制訊號而非音訊，基於套件
座標軸。通道 1：方位角，沿 +Y 為 0°，
朝 -X 為正，-180° 到 180° 對應 -1 到 1。通道 2：
仰角，X-Y 平面內為 0°，朝 +Z
為正，-90° 到 90° 對應 -0.5 到 0.5。</translation>
    </message>
    <message>
        <source>Two cardioid beams aimed left and right,
rendered as a stereo pair for a natural sense
of width and placement.</source>
        <translation>兩個分別指向左右的心形波束，
渲染為立體聲對，帶來自然的
寬度感和定位感。</translation>
    </message>
    <message>
        <source>A beamformer that steers itself toward the
dominant speaker instead of a fixed angle,
with no stationary noise suppression.</source>
        <translation>自動轉向主要說話人的
波束成形器，而不是固定角度，
不做穩態雜訊抑制。</translation>
    </message>
    <message>
        <source>The same self-steering beamformer with
stationary noise suppression added, for
steady background sounds like fans and hum.</source>
        <translation>同一自動轉向波束成形器，
增加了穩態雜訊抑制，
適用於風扇和嗡嗡聲等持續背景聲。</translation>
    </message>
    <message>
        <source>Self-steering beam tuned for low CPU cost:
tracks the talker with three microphones and
a lighter steering estimate than the other
autosteering modes, trading some accuracy.</source>
        <translation>為低 CPU 開銷調校的自動轉向波束：
用三個麥克風跟蹤說話人，
方向估計比其他自動轉向模式
更輕量，犧牲一些精度。</translation>
    </message>
    <message>
        <source>A far-field beam for speech-to-text: removes
room reverberation, steers to the talker from
any direction, and suppresses what remains.</source>
        <translation>用於語音轉文字的遠場波束：去除
房間混響，從任意方向轉向說話人，
並抑制殘餘雜訊。</translation>
    </message>
    <message>
        <source>Combines a nonlinear beamformer with an AI
denoiser running in parallel to achieve
stronger noise suppression while maintaining low
CPU usage.</source>
        <translation>將非線性波束成形器與並行執行的 AI
降噪器結合，在保持低
CPU 佔用的同時實現更強的
雜訊抑制。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone signal,
used as a reference for performance comparison.</source>
        <translation>輸出經過均衡的全向麥克風訊號，
用作效能比較的參考。</translation>
    </message>
    <message>
        <source>A narrow, highly directional beamformer that
combines all six microphones to maximize
front-facing speech capture while strongly
suppressing off-axis noise.</source>
        <translation>窄而高指向性的波束成形器，
結合全部六個麥克風，最大限度
拾取正前方語音，同時強力
抑制離軸雜訊。</translation>
    </message>
    <message>
        <source>Output of the array&apos;s omni microphone.</source>
        <translation>陣列全向麥克風的輸出。</translation>
    </message>
    <message>
        <source>Sums the seven cardioid microphones, which
face the room from the ceiling.</source>
        <translation>將七個心形麥克風相加，
它們從天花板朝向房間。</translation>
    </message>
    <message>
        <source>Output of a single cardioid microphone (Y1).</source>
        <translation>單個心形麥克風（Y1）的輸出。</translation>
    </message>
    <message>
        <source>Sums all four cardioid microphones to make a
narrower beamformer.</source>
        <translation>將全部四個心形麥克風相加，
形成更窄的波束。</translation>
    </message>
    <message>
        <source>Steers the beamformer toward the dominant
speaker.</source>
        <translation>使波束成形器轉向主要
說話人。</translation>
    </message>
    <message>
        <source>Steers the beamformer toward a fixed
azimuth and elevation (degrees, as the
DoA window&apos;s Grid readout gives them).</source>
        <translation>使波束成形器轉向固定的
方位角和仰角（單位為度，與
DoA 視窗的 Grid 讀數一致）。</translation>
    </message>
    <message>
        <source>Output of the array&apos;s first microphone.</source>
        <translation>陣列第一個麥克風的輸出。</translation>
    </message>
    <message>
        <source>Sums all the array&apos;s microphones to make a
narrower beamformer.</source>
        <translation>將陣列的全部麥克風相加，
形成更窄的波束。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple pair, used as
a reference for performance comparison.</source>
        <translation>輸出左鏡腿麥克風對中經過均衡的
全向麥克風，用作
效能比較的參考。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the left temple pair, showcasing the pure
hardware directionality.</source>
        <translation>輸出左鏡腿麥克風對中經過均衡的
偶極麥克風，展示純粹的
硬體指向性。</translation>
    </message>
    <message>
        <source>A beamformer on both temples steered toward the
wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>雙側鏡腿上的波束成形器，指向
佩戴者嘴部，以提升使用者
語音質量。</translation>
    </message>
    <message>
        <source>A beamformer on the left temple steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>左鏡腿上的波束成形器，指向
佩戴者嘴部，以提升使用者
語音質量。</translation>
    </message>
    <message>
        <source>A beamformer on the left temple that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>左鏡腿上的波束成形器，抑制
使用者聲音以拾取周圍的
環境聲。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge and left temple
steered toward the wearer&apos;s mouth to enhance
the user voice quality.</source>
        <translation>鼻樑和左鏡腿上的波束成形器，
指向佩戴者嘴部，以提升
使用者語音質量。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>鼻樑上的波束成形器，指向
佩戴者嘴部，以提升使用者
語音質量。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>鼻樑上的波束成形器，抑制
使用者聲音以拾取周圍的
環境聲。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>左鏡腿麥克風對上的固定反語音
波束成形器：抑制佩戴者聲音，
拾取周圍的環境聲。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在左鏡腿麥克風對上拾取除佩戴者
以外的一切：帶 32 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the nose bridge pair, used as
a reference for performance comparison.</source>
        <translation>輸出鼻樑麥克風對中經過均衡的
全向麥克風，用作
效能比較的參考。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the nose bridge pair, showcasing the pure
hardware directionality.</source>
        <translation>輸出鼻樑麥克風對中經過均衡的
偶極麥克風，展示純粹的
硬體指向性。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>鼻樑麥克風對上的固定反語音
波束成形器：抑制佩戴者聲音，
拾取周圍的環境聲。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
nose bridge pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在鼻樑麥克風對上拾取除佩戴者
以外的一切：帶 32 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple pair, used
as a reference for performance comparison.</source>
        <translation>輸出右鏡腿麥克風對中經過均衡的
全向麥克風，用作
效能比較的參考。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the right temple pair, showcasing the pure
hardware directionality.</source>
        <translation>輸出右鏡腿麥克風對中經過均衡的
偶極麥克風，展示純粹的
硬體指向性。</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer on the right
temple&apos;s W/Z pair, steered toward the wearer&apos;s
mouth preserving natural voice quality.</source>
        <translation>右鏡腿 W/Z 麥克風對上的固定無失真
波束成形器，指向佩戴者嘴部，
保留自然的語音音質。</translation>
    </message>
    <message>
        <source>A robust adaptive beam on the right temple&apos;s
W/Z pair, blending the speech beam with coherence
gain and stationary noise reduction.</source>
        <translation>右鏡腿 W/Z 麥克風對上的穩健自適應波束，
將語音波束與相干增益
和穩態降噪相結合。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>右鏡腿麥克風對上的固定反語音
波束成形器：抑制佩戴者聲音，
拾取周圍的環境聲。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在右鏡腿麥克風對上拾取除佩戴者
以外的一切：帶 11 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在右鏡腿麥克風對上拾取除佩戴者
以外的一切：帶 32 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>A fixed, front-focused beamformer combining
both temple pairs, aimed ahead of the wearer
rather than at their own voice.</source>
        <translation>結合兩側鏡腿麥克風對的固定
前向波束成形器，指向佩戴者前方，
而非佩戴者自己的聲音。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple, used as a
reference for performance comparison.</source>
        <translation>輸出左鏡腿經過均衡的全向
麥克風，用作
效能比較的參考。</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>左鏡腿的自適應三麥克風波束
（全向和兩個偶極），指向
佩戴者嘴部，不帶抑制掩碼。</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>左鏡腿的自適應三麥克風波束，
帶本人語音掩碼：抑制佩戴者聲音
周圍的其他說話人、風聲
和背景雜訊。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>左鏡腿三個麥克風上的固定反語音
波束成形器：抑制佩戴者
聲音以拾取環境聲。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在左鏡腿上拾取除佩戴者以外的
一切：帶 11 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在左鏡腿上拾取除佩戴者以外的
一切：帶 32 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple, used as a
reference for performance comparison.</source>
        <translation>輸出右鏡腿經過均衡的全向
麥克風，用作
效能比較的參考。</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>右鏡腿的自適應三麥克風波束
（全向和兩個偶極），指向
佩戴者嘴部，不帶抑制掩碼。</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>右鏡腿的自適應三麥克風波束，
帶本人語音掩碼：抑制佩戴者聲音
周圍的其他說話人、風聲
和背景雜訊。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>右鏡腿三個麥克風上的固定反語音
波束成形器：抑制佩戴者
聲音以拾取環境聲。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在右鏡腿上拾取除佩戴者以外的
一切：帶 11 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在右鏡腿上拾取除佩戴者以外的
一切：帶 32 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on both temples&apos;
W/Z pairs: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>雙側鏡腿 W/Z 麥克風對上的固定反語音
波束成形器：抑制佩戴者聲音，
拾取周圍的環境聲。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and left temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>鼻樑和左鏡腿麥克風對上的固定反語音
波束成形器：抑制
佩戴者聲音以拾取環境聲。</translation>
    </message>
    <message>
        <source>A fixed, distortionless four-mic beamformer on
the nose bridge and right temple W/Z pairs,
positioned toward the wearer&apos;s mouth to
preserve natural voice quality.</source>
        <translation>鼻樑和右鏡腿 W/Z 麥克風對上的固定
無失真四麥克風波束成形器，
指向佩戴者嘴部，以
保留自然的語音音質。</translation>
    </message>
    <message>
        <source>An enhanced beam using both nose bridge and
right temple W/Z pairs, providing stronger
background-noise suppression.</source>
        <translation>同時使用鼻樑和右鏡腿 W/Z 麥克風對的
增強型波束，提供更強的
背景雜訊抑制。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and right temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>鼻樑和右鏡腿麥克風對上的固定反語音
波束成形器：抑制
佩戴者聲音以拾取環境聲。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>從左鏡腿麥克風對拾取除佩戴者
以外的一切：帶 32 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>從右鏡腿麥克風對拾取除佩戴者
以外的一切：帶 11 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>從右鏡腿麥克風對拾取除佩戴者
以外的一切：帶 32 毫秒前瞻的
自適應消除器去除佩戴者聲音，
保留其他說話人。</translation>
    </message>
    <message>
        <source>One beamformer for arrays of up to 8 mics,
calibrated once from a 3QUEST take. Learns the
room, the talker and the reverb while it runs;
rejects off-axis talkers with directional mics.</source>
        <translation>適用於最多 8 個麥克風陣列的單一波束成形器，
只需用一次 3QUEST 錄音校準。執行中學習
房間、說話人和混響；
使用指向性麥克風抑制離軸說話人。</translation>
    </message>
    <message>
        <source>Shows who is talking instead of audio: the
left output goes to 1 while the wearer
talks, the right one while someone else
does. Both stay at 0 in silence.</source>
        <translation>顯示誰在說話而不是輸出音訊：
佩戴者說話時左輸出變為 1，
其他人說話時右輸出
變為 1。靜音時兩者都保持為 0。</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>（未選擇演算法）</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>模式：</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>設定…</translation>
    </message>
    <message>
        <source>CPU Benchmarks…</source>
        <translation>CPU 基準測試…</translation>
    </message>
    <message>
        <source>Compare this track&apos;s CPU and memory use on every benchmarked platform.</source>
        <translation>比較此音軌在每個已測基準平台上的 CPU 與記憶體使用量。</translation>
    </message>
    <message>
        <source>Acoustic Measurements…</source>
        <translation>聲學量測…</translation>
    </message>
    <message>
        <source>Gain dB</source>
        <translation>增益 dB</translation>
    </message>
    <message>
        <source>Boost or cut the processed track in integer dB. Applies to the displayed waveform and playback only -- the exported .wav stays at the unity-normalised level. Default 0 dB = no change.</source>
        <translation>以整數 dB 增強或削減處理後的音軌。僅作用於顯示的波形與播放 -- 匯出的 .wav 維持單位正規化電平。預設 0 dB = 不變。</translation>
    </message>
    <message>
        <source>Export Track…</source>
        <translation>匯出音軌…</translation>
    </message>
    <message>
        <source>Save this track&apos;s output as a .wav next to the source file.</source>
        <translation>將此音軌的輸出儲存為來源檔案旁的 .wav。</translation>
    </message>
    <message>
        <source>Track settings — sample rate and plugin parameters.</source>
        <translation>音軌設定 — 取樣率與外掛參數。</translation>
    </message>
    <message>
        <source>Open the track-settings dialog: the pipeline sample rate, plus the plugin&apos;s parameters when this track runs a plugin. Saving re-creates the plugin instance with the new settings.</source>
        <translation>開啟音軌設定對話框：管線取樣率，以及此音軌執行外掛時的外掛參數。儲存後會以新設定重新建立外掛實例。</translation>
    </message>
    <message>
        <source>Live monitor: route this track&apos;s processed mic audio to the output device in real time — similar to Windows&apos; “Listen to this device”. Only one track at a time; disabled while a recording is in flight.</source>
        <translation>即時監聽：將此音軌處理後的麥克風音訊即時送到輸出裝置 — 類似 Windows 的「聆聽此裝置」。一次僅限一個音軌；錄音進行時無法使用。</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>延遲</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, sample rate) combination.</source>
        <translation>此（演算法，取樣率）組合沒有可用資料。</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>RAM</source>
        <translation>記憶體</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, platform, sample rate) combination.</source>
        <translation>此（演算法，平台，取樣率）組合沒有可用資料。</translation>
    </message>
    <message>
        <source>Plot this track&apos;s directivity from the kit&apos;s measured impulse responses, under a sweep or speech.</source>
        <translation>根據套件實測的脈衝響應，繪製此音軌在掃頻或語音下的指向性。</translation>
    </message>
    <message>
        <source>(processing…)</source>
        <translation>（處理中…）</translation>
    </message>
    <message>
        <source>(waiting for recording…)</source>
        <translation>（等待錄音…）</translation>
    </message>
    <message>
        <source>{n} samples</source>
        <translation>{n} 個取樣</translation>
    </message>
    <message>
        <source>Total latency</source>
        <translation>總延遲</translation>
    </message>
    <message>
        <source>Input buffering</source>
        <translation>輸入緩衝</translation>
    </message>
    <message>
        <source>Processing</source>
        <translation>處理</translation>
    </message>
    <message>
        <source>Algorithmic</source>
        <translation>演算法</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>總計</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of the selected platform.</source>
        <translation>此設定超出所選平台的記憶體容量。</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on the selected platform.</source>
        <translation>此設定未通過所選平台上的基準測試。</translation>
    </message>
    <message>
        <source>Million Cycles Per Second consumed by this algorithm at the selected sample rate on the selected platform. Lower is better.</source>
        <translation>此演算法在所選平台上以所選取樣率執行時每秒消耗的百萬週期數。越低越好。</translation>
    </message>
    <message>
        <source>Total memory footprint</source>
        <translation>總記憶體用量</translation>
    </message>
    <message>
        <source>Heap</source>
        <translation>堆積</translation>
    </message>
    <message>
        <source>Stack</source>
        <translation>堆疊</translation>
    </message>
    <message>
        <source>Text (code)</source>
        <translation>程式碼段（text）</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>資料段</translation>
    </message>
    <message>
        <source>BSS</source>
        <translation>BSS</translation>
    </message>
    <message>
        <source>No polar pattern for this mode: {reason}</source>
        <translation>此模式沒有極座標指向圖：{reason}</translation>
    </message>
    <message>
        <source>stand-in</source>
        <translation>估算值</translation>
    </message>
</context>
<context>
    <name>RecordingDialog</name>
    <message>
        <source>Start Live Recording</source>
        <translation>開始即時錄音</translation>
    </message>
    <message>
        <source>Input device:</source>
        <translation>輸入裝置：</translation>
    </message>
    <message>
        <source>Hardware:</source>
        <translation>硬體：</translation>
    </message>
    <message>
        <source>Pre-allocates the recording buffer. Stop is always available before this — the buffer caps the maximum duration.</source>
        <translation>預先配置錄音緩衝區。在此之前隨時可以停止——緩衝區決定最長時長。</translation>
    </message>
    <message>
        <source>Max duration:</source>
        <translation>最長時長：</translation>
    </message>
    <message>
        <source>Audio captured at 48 kHz. The hardware kit determines the channel count — make sure your input device exposes at least that many input channels.</source>
        <translation>音訊以 48 kHz 擷取。聲道數由硬體套件決定——請確認輸入裝置至少提供這麼多輸入聲道。</translation>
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
        <translation>轉寫 — {file}</translation>
    </message>
    <message>
        <source>Reference text</source>
        <translation>參考文字</translation>
    </message>
    <message>
        <source>Optional — paste the script that was read to score each track, with numbers written as words</source>
        <translation>選填 — 貼上朗讀時所用的稿子以替每條音軌評分，數字請寫成文字</translation>
    </message>
    <message>
        <source>Show differences</source>
        <translation>顯示差異</translation>
    </message>
    <message>
        <source>Metric:</source>
        <translation>指標：</translation>
    </message>
    <message>
        <source>word</source>
        <translation>詞</translation>
    </message>
    <message>
        <source>heard but not in the reference</source>
        <translation>聽到但參考中沒有</translation>
    </message>
    <message>
        <source>in the reference but not heard</source>
        <translation>參考中有但沒聽到</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>模型：</translation>
    </message>
    <message>
        <source>Models marked with the download icon are fetched from Hugging Face on first use. Switching keeps the transcripts already made with each model.</source>
        <translation>帶下載圖示的模型會在首次使用時從 Hugging Face 取得。切換模型會保留以每個模型已完成的轉寫。</translation>
    </message>
    <message>
        <source>Whisper&apos;s models and languages (opens in your browser)</source>
        <translation>Whisper 的模型與語言（在瀏覽器中開啟）</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>語言：</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Could not read the tracks: {error}</source>
        <translation>無法讀取音軌：{error}</translation>
    </message>
    <message>
        <source>{error}. Without an internet connection, copy {file} into {folder}</source>
        <translation>{error}。沒有網路連線時，請將 {file} 複製到 {folder}</translation>
    </message>
    <message>
        <source>nothing to transcribe</source>
        <translation>沒有可轉寫的內容</translation>
    </message>
    <message>
        <source>press Update to transcribe</source>
        <translation>按「更新」開始轉寫</translation>
    </message>
    <message>
        <source>{model} only transcribes English; pick a model without .en or distil- for other languages</source>
        <translation>{model} 只轉寫英語；其他語言請選擇不帶 .en 或 distil- 的模型</translation>
    </message>
    <message>
        <source>The language spoken in the recording</source>
        <translation>錄音中所說的語言</translation>
    </message>
    <message>
        <source>The recording&apos;s transcript has nothing for this section</source>
        <translation>錄音的轉寫文字中沒有這一段的內容</translation>
    </message>
    <message>
        <source>Filled in from the recording&apos;s transcript</source>
        <translation>已從錄音的轉寫文字填入</translation>
    </message>
    <message>
        <source>This recording has no tracks to transcribe.</source>
        <translation>此錄音沒有可轉寫的音軌。</translation>
    </message>
    <message>
        <source>starting…</source>
        <translation>正在開始…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>loading the speech model…</source>
        <translation>正在載入語音模型…</translation>
    </message>
    <message>
        <source>transcribing {idx}/{total}: {name}</source>
        <translation>正在轉寫 {idx}/{total}：{name}</translation>
    </message>
    <message>
        <source>transcribing…</source>
        <translation>正在轉寫…</translation>
    </message>
    <message>
        <source>{done:.0f} s of {total:.0f} s</source>
        <translation>{done:.0f} s / {total:.0f} s</translation>
    </message>
    <message>
        <source>(no speech recognised)</source>
        <translation>（未辨識到語音）</translation>
    </message>
    <message>
        <source>{sec} s elapsed</source>
        <translation>已用 {sec} s</translation>
    </message>
    <message>
        <source>WER — word error rate</source>
        <translation>WER — 詞錯誤率</translation>
    </message>
    <message>
        <source>Words substituted, missing or extra, per word of the reference</source>
        <translation>依參考文字的每個詞計算的替換、缺漏或多餘的詞</translation>
    </message>
    <message>
        <source>CER — character error rate</source>
        <translation>CER — 字元錯誤率</translation>
    </message>
    <message>
        <source>The same per character, spaces ignored: the one to read for a language written without spaces (Chinese, Japanese, Thai…), and kinder to a near miss</source>
        <translation>同樣的計算依字元進行，忽略空格：不用空格書寫的語言（中文、日文、泰文…）應看這一項，對差一點的詞也更寬容</translation>
    </message>
    <message>
        <source>MER — match error rate</source>
        <translation>MER — 匹配錯誤率</translation>
    </message>
    <message>
        <source>Errors per aligned word, matches included: like WER, but extra words can&apos;t push it past 100 %</source>
        <translation>依每個對齊詞計算的錯誤，包括匹配：類似 WER，但多餘的詞不會讓它超過 100 %</translation>
    </message>
    <message>
        <source>WIL — word information lost</source>
        <translation>WIL — 詞資訊遺失</translation>
    </message>
    <message>
        <source>One minus (share of the reference&apos;s words matched × share of the transcript&apos;s words matched): missed and extra words weigh alike</source>
        <translation>1 減（參考中匹配上的詞所占比例 × 轉寫中匹配上的詞所占比例）：缺漏與多餘的詞權重相同</translation>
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
        <translation>無評分（{reason}）</translation>
    </message>
    <message>
        <source>{sub} substituted · {missing} missing · {extra} extra</source>
        <translation>替換 {sub} · 缺漏 {missing} · 多餘 {extra}</translation>
    </message>
    <message>
        <source>Could not load the {model} speech model: {file} is not the published one (its SHA-1 differs). Remove that file, then press Update to download the published model.</source>
        <translation>無法載入 {model} 語音模型：{file} 不是發佈的檔案（其 SHA-1 不同）。請刪除該檔案，然後按「更新」下載發佈的模型。</translation>
    </message>
</context>
<context>
    <name>WaveformPlot</name>
    <message>
        <source>Left click: play from cursor  •  Double click: lock/unlock play-from-here marker  •  Right click / Space: pause  •  Scroll: zoom  •  Drag: pan</source>
        <translation>左鍵點按：從游標處播放  •  按兩下：鎖定/解除鎖定「從此處播放」標記  •  右鍵點按 / 空白鍵：暫停  •  捲動：縮放  •  拖曳：平移</translation>
    </message>
</context>
<context>
    <name>_DoaCameraWidget</name>
    <message>
        <source>No tracked source</source>
        <translation>沒有追蹤到的聲源</translation>
    </message>
    <message>
        <source>No camera</source>
        <translation>無攝影機</translation>
    </message>
</context>
<context>
    <name>_EmptyHintWidget</name>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>將 .wav 或 .flac 檔案拖放到這裡
或按一下「載入錄音」</translation>
    </message>
</context>
<context>
    <name>linsparkle</name>
    <message>
        <source>Software Update</source>
        <translation>軟體更新</translation>
    </message>
    <message>
        <source>Could not check for updates:
{error}</source>
        <translation>無法檢查更新：
{error}</translation>
    </message>
    <message>
        <source>The update feed does not describe a Linux build.</source>
        <translation>更新來源未描述 Linux 版本。</translation>
    </message>
    <message>
        <source>You&apos;re up to date! Version {version} is the newest version available.</source>
        <translation>已是最新！版本 {version} 是可用的最新版本。</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}), but this installation cannot be updated in place.
Open the download in your browser instead?</source>
        <translation>版本 {new} 可用（目前為 {old}），但此安裝無法就地更新。
改為在瀏覽器中開啟下載？</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}).
Download and install it now?</source>
        <translation>版本 {new} 可用（目前為 {old}）。
立即下載並安裝？</translation>
    </message>
    <message>
        <source>Downloading version {new}…</source>
        <translation>正在下載版本 {new}…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The update could not be downloaded:
{error}</source>
        <translation>無法下載更新：
{error}</translation>
    </message>
    <message>
        <source>The downloaded update failed signature verification and was discarded.</source>
        <translation>下載的更新未通過簽章驗證，已被捨棄。</translation>
    </message>
    <message>
        <source>The update could not be installed:
{error}</source>
        <translation>無法安裝更新：
{error}</translation>
    </message>
    <message>
        <source>Version {new} has been installed.
Restart the application now?</source>
        <translation>版本 {new} 已安裝。
立即重新啟動應用程式？</translation>
    </message>
    <message>
        <source>The new version could not be started:
{error}
It will run on the next launch.</source>
        <translation>無法啟動新版本：
{error}
將在下次啟動時執行。</translation>
    </message>
</context>
</TS>
