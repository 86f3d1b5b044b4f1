<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AmbisonicsPreparationDialog</name>
    <message>
        <source>Ambisonics</source>
        <translation>Ambisonics</translation>
    </message>
    <message>
        <source>Preparing {name} for the Ambisonics window…</source>
        <translation>正在为 Ambisonics 窗口准备 {name}…</translation>
    </message>
    <message>
        <source>Reading the calibration tables…</source>
        <translation>正在读取校准表…</translation>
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
        <translation>音频：</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>输入：</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>输出：</translation>
    </message>
    <message>
        <source>Rendering:</source>
        <translation>渲染：</translation>
    </message>
    <message>
        <source>Volume:</source>
        <translation>音量：</translation>
    </message>
    <message>
        <source>Reset View</source>
        <translation>重置视图</translation>
    </message>
    <message>
        <source>Face the talker again (or double-click the room).</source>
        <translation>重新面向讲话者（或双击房间）。</translation>
    </message>
    <message>
        <source>Where the sound plays. Use headphones: the sound turns with the view, as if you stood where the microphone stood.</source>
        <translation>声音播放的位置。请使用耳机：声音随视图转动，仿佛您站在麦克风所在的位置。</translation>
    </message>
    <message>
        <source>The live Pellow capture used when Audio is set to Live Input.</source>
        <translation>当音频设为“实时输入”时使用的 Pellow 实时采集。</translation>
    </message>
    <message>
        <source>The 3-D view needs OpenGL, which is not available here.</source>
        <translation>3D 视图需要 OpenGL，但此处不可用。</translation>
    </message>
    <message>
        <source>Whole Recording</source>
        <translation>整段录音</translation>
    </message>
    <message>
        <source>Live Input</source>
        <translation>实时输入</translation>
    </message>
    <message>
        <source>Mono Beam</source>
        <translation>单声道波束</translation>
    </message>
    <message>
        <source>Stereo Beam Pair</source>
        <translation>立体声波束对</translation>
    </message>
    <message>
        <source>Binaural</source>
        <translation>双耳</translation>
    </message>
    <message>
        <source>One beam aimed where you look, the same
signal in both ears, like Linear Fixed.
Clearest, but sounds don&apos;t move left/right.</source>
        <translation>一个波束对准您看的方向，两耳
信号相同，类似 Linear Fixed。
最清晰，但声音不会左右移动。</translation>
    </message>
    <message>
        <source>Two beams 45° left and right of where you
look, one per ear, like a stereo mic pair.
Sounds keep their left / right place.</source>
        <translation>在您看的方向左右 45° 各一个波束，
每只耳朵一个，类似立体声话筒对。
声音保持其左 / 右位置。</translation>
    </message>
    <message>
        <source>The whole sound field as a head hears it:
sounds keep their direction all around.
The most spatial, and the least clear.</source>
        <translation>头部听到的整个声场：
声音在四周保持其方向。
空间感最强，清晰度最低。</translation>
    </message>
    <message>
        <source>{db:+d} dB</source>
        <translation>{db:+d} dB</translation>
    </message>
    <message>
        <source>Audio device error: {error}</source>
        <translation>音频设备错误：{error}</translation>
    </message>
    <message>
        <source>Drag to look around, right-drag (or Q / E) to roll, scroll to zoom, double-click to face the talker. Listen on headphones: the sound turns with the view.</source>
        <translation>拖动以环顾四周，右键拖动（或 Q / E）以滚转，滚动以缩放，双击以面向讲话者。请用耳机收听：声音随视图转动。</translation>
    </message>
    <message>
        <source>Nothing to play: no recording and no live input.</source>
        <translation>没有可播放的内容：没有录音，也没有实时输入。</translation>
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
        <translation>向右滚转 {deg}°</translation>
    </message>
    <message>
        <source>Roll {deg}° left</source>
        <translation>向左滚转 {deg}°</translation>
    </message>
    <message>
        <source>Facing the talker</source>
        <translation>面向讲话者</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>实时</translation>
    </message>
    <message>
        <source>Live (stopped)</source>
        <translation>实时（已停止）</translation>
    </message>
    <message>
        <source>Nothing to play on: no audio output device. Connect headphones or speakers, then open this window again.</source>
        <translation>无处播放：没有音频输出设备。请连接耳机或扬声器，然后重新打开此窗口。</translation>
    </message>
</context>
<context>
    <name>BenchmarkingDialog</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>CPU Family</source>
        <translation>CPU 系列</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>开发板</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Clock (MHz)</source>
        <translation>时钟 (MHz)</translation>
    </message>
    <message>
        <source>Operating System</source>
        <translation>操作系统</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>内存</translation>
    </message>
    <message>
        <source>Memory Used</source>
        <translation>已用内存</translation>
    </message>
    <message>
        <source>Measurement</source>
        <translation>测量</translation>
    </message>
    <message>
        <source>These benchmark figures are indicative only. They are subject to change depending on the exact chip used, the RAM layout, and other hardware factors.</source>
        <translation>这些基准数据仅供参考，可能因所用芯片、RAM 布局及其他硬件因素而变化。</translation>
    </message>
</context>
<context>
    <name>BenchmarksWindow</name>
    <message>
        <source>Not benchmarked</source>
        <translation>未测试</translation>
    </message>
    <message>
        <source>This configuration was not benchmarked on this platform.</source>
        <translation>此配置未在该平台上测试。</translation>
    </message>
    <message>
        <source>Does not fit in memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of this platform.</source>
        <translation>此配置超出该平台的内存。</translation>
    </message>
    <message>
        <source>Did not pass</source>
        <translation>未通过</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on this platform.</source>
        <translation>此配置未通过该平台上的基准测试。</translation>
    </message>
    <message>
        <source>Show this class of platform; pick several to combine them.</source>
        <translation>显示此类平台；可多选组合。</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>平台</translation>
    </message>
    <message>
        <source>MCPS / CPU Freq</source>
        <translation>MCPS / CPU 频率</translation>
    </message>
    <message>
        <source>Total RAM</source>
        <translation>RAM 总计</translation>
    </message>
    <message>
        <source>Hover a platform for its CPU, clock, operating system and memory.</source>
        <translation>将指针悬停在平台上可查看其 CPU、时钟、操作系统和内存。</translation>
    </message>
    <message>
        <source>Million Cycles Per Second this configuration consumes, over the platform&apos;s clock in MHz: the share of the CPU it takes. Lower is better.</source>
        <translation>此配置每秒消耗的百万周期数，相对于平台时钟 (MHz)：即占用的 CPU 比例。越低越好。</translation>
    </message>
    <message>
        <source>Heap + stack + code + data + BSS.</source>
        <translation>堆 + 栈 + 代码 + 数据 + BSS。</translation>
    </message>
    <message>
        <source>Only platforms it runs on</source>
        <translation>仅显示可运行的平台</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Show every class of platform.</source>
        <translation>显示所有类别的平台。</translation>
    </message>
    <message>
        <source>No benchmarks for this mode.</source>
        <translation>此模式没有基准数据。</translation>
    </message>
    <message>
        <source>CPU Benchmarks</source>
        <translation>CPU 基准测试</translation>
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
        <translation>更新日志</translation>
    </message>
    <message>
        <source>CHANGELOG.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>找不到 CHANGELOG.txt。请重新安装应用程序，或联系 {support_email}。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>DoaCameraWindow</name>
    <message>
        <source>Off</source>
        <translation>关</translation>
    </message>
    <message>
        <source>DoA — {kit}</source>
        <translation>DoA — {kit}</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>正在打开麦克风…</translation>
    </message>
    <message>
        <source>No camera calibration for this kit yet — run calibrate_camera.sh to measure one.</source>
        <translation>此套件尚无相机标定 — 请运行 calibrate_camera.sh 进行测量。</translation>
    </message>
    <message>
        <source>VAD</source>
        <translation>VAD</translation>
    </message>
    <message>
        <source>Show Grid</source>
        <translation>显示网格</translation>
    </message>
    <message>
        <source>Show the directions the tracker searches: the half-sphere for Azimuth+Elevation, the horizon ring for Azimuth. Drawn in camera space, untrimmed.</source>
        <translation>显示跟踪器搜索的方向：方位角+仰角为半球，方位角为水平环。在相机空间中绘制，未经修正。</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>说话人：</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>方位角</translation>
    </message>
    <message>
        <source>Azimuth only, searched on a fine ring at zero elevation, so the dot stays on the horizon. Switching restarts the tracker.</source>
        <translation>仅方位角，在零仰角的细密环上搜索，因此点保持在地平线上。切换会重启跟踪器。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>方位角+仰角</translation>
    </message>
    <message>
        <source>Azimuth and elevation together, over the half-sphere. The default. Switching restarts the tracker.</source>
        <translation>方位角与仰角一起，在半球上搜索。默认选项。切换会重启跟踪器。</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no azimuth-ring search. Rebuild it with build.bat wasm.</source>
        <translation>此版本的 vmblock_tarkels.vmp2 没有方位环搜索。请用 build.bat wasm 重新构建。</translation>
    </message>
    <message>
        <source>An azimuth-only search scans the horizon of the array, which for an array on the ceiling is the ceiling itself, so this kit searches azimuth and elevation only.</source>
        <translation>仅方位角搜索扫描阵列的水平面，而对于装在天花板上的阵列，那就是天花板本身，因此此套件只搜索方位角和仰角。</translation>
    </message>
    <message>
        <source>Hold:</source>
        <translation>保持：</translation>
    </message>
    <message>
        <source>How long a new direction must last before the dot follows it. Longer holds a talker steadier but follows a new talker later. Off shows the tracker&apos;s own output.</source>
        <translation>新方向需持续多久点才会跟随。越长越能稳住说话人，但跟随新说话人越晚。关则显示跟踪器自身的输出。</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no hold. Rebuild it with build.bat wasm.</source>
        <translation>此版本的 vmblock_tarkels.vmp2 没有保持功能。请用 build.bat wasm 重新构建。</translation>
    </message>
    <message>
        <source>click the talker</source>
        <translation>点击说话人</translation>
    </message>
    <message>
        <source>Clicked direction:</source>
        <translation>点击的方向：</translation>
    </message>
    <message>
        <source>Click a talker in the picture to mark the direction; the coordinate is copied ready to paste into an Audacity label. Right-click clears the mark.</source>
        <translation>在画面中点击说话人以标记方向；坐标会被复制，可直接粘贴到 Audacity 标签中。右键点击清除标记。</translation>
    </message>
    <message>
        <source>DoA engine init failed: {err}</source>
        <translation>DoA 引擎初始化失败：{err}</translation>
    </message>
    <message>
        <source>copied</source>
        <translation>已复制</translation>
    </message>
    <message>
        <source>Starting Camera…</source>
        <translation>正在启动摄像头…</translation>
    </message>
    <message>
        <source>Velmora Raw not detected.</source>
        <translation>未检测到 Velmora Raw。</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. No dot is drawn until calibrate_camera.sh measures the camera again.</source>
        <translation>无法使用摄像头校准 {file}：{reason}。在 calibrate_camera.sh 重新测量摄像头之前，不会绘制圆点。</translation>
    </message>
</context>
<context>
    <name>DoaSphereWidget</name>
    <message>
        <source>Auto-steered</source>
        <translation>自动指向</translation>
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
        <translation>正在打开麦克风…</translation>
    </message>
    <message>
        <source>Algorithm:</source>
        <translation>算法：</translation>
    </message>
    <message>
        <source>Standard (4-mic)</source>
        <translation>标准（4 麦克风）</translation>
    </message>
    <message>
        <source>Light (3-mic)</source>
        <translation>轻量（3 麦克风）</translation>
    </message>
    <message>
        <source>Which direction-of-arrival (DoA) estimator drives the view. Standard: 4-mic (W/X/Y/Z), finds azimuth and elevation. Light: 3-mic (W/X/Y), azimuth only and much cheaper. Switching reopens the DoA stream.</source>
        <translation>驱动视图的到达方向（DoA）估计器。标准：4 麦克风（W/X/Y/Z），求方位角和仰角。轻量：3 麦克风（W/X/Y），仅方位角，开销小得多。切换会重新打开 DoA 流。</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>方位角</translation>
    </message>
    <message>
        <source>Azimuth only (elevation forced to the equator). The default. Toggling reopens the DoA stream.</source>
        <translation>仅方位角（仰角固定在赤道）。默认值。切换会重新打开 DoA 流。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>方位角+仰角</translation>
    </message>
    <message>
        <source>Azimuth and elevation together. Toggling reopens the DoA stream.</source>
        <translation>同时求方位角和仰角。切换会重新打开 DoA 流。</translation>
    </message>
    <message>
        <source>Azimuth: —    Elevation: —</source>
        <translation>方位角：—    仰角：—</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>实时</translation>
    </message>
    <message>
        <source>Device lookup failed: {error}</source>
        <translation>查找设备失败：{error}</translation>
    </message>
    <message>
        <source>No Velmora Raw mic detected — plug one in.</source>
        <translation>未检测到 Velmora Raw 麦克风——请插入一个。</translation>
    </message>
    <message>
        <source>Mic in use with incompatible settings — {error}</source>
        <translation>麦克风正以不兼容的设置使用中——{error}</translation>
    </message>
    <message>
        <source>Failed to start DoA stream: {error_type}: {error}</source>
        <translation>无法启动 DoA 流：{error_type}：{error}</translation>
    </message>
    <message>
        <source>DoA error: {error_type}: {error}</source>
        <translation>DoA 错误：{error_type}：{error}</translation>
    </message>
    <message>
        <source>the input device stopped delivering sound</source>
        <translation>输入设备已不再送出声音</translation>
    </message>
</context>
<context>
    <name>DodCalibrationDialog</name>
    <message>
        <source>Generate Vavoroziziv Uzizevirar Calibration</source>
        <translation>生成 Vavoroziziv Uzizevirar 校准</translation>
    </message>
    <message>
        <source>e.g. My Device</source>
        <translation>例如 我的设备</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>浏览…</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <source>3QUEST take:</source>
        <translation>3QUEST 录音：</translation>
    </message>
    <message>
        <source>Capsules:</source>
        <translation>拾音头：</translation>
    </message>
    <message>
        <source>Save as:</source>
        <translation>另存为：</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>Pick a standard 3QUEST take of the device (its folder holds the _dut, _reference and _labels files) and tick the capsules to use. The array, the omni, the talker&apos;s direction and the tonal curve are measured from the take. It takes a minute or two.</source>
        <translation>选择设备的一个标准 3QUEST 录音（其文件夹包含 _dut、_reference 和 _labels 文件），并勾选要使用的拾音头。阵列、全向拾音头、说话人方向和音色曲线均从录音中测得。需要一两分钟。</translation>
    </message>
    <message>
        <source>3QUEST take folder</source>
        <translation>3QUEST 录音文件夹</translation>
    </message>
    <message>
        <source>device (_dut.wav)</source>
        <translation>设备 (_dut.wav)</translation>
    </message>
    <message>
        <source>reference (_reference.wav)</source>
        <translation>参考 (_reference.wav)</translation>
    </message>
    <message>
        <source>labels (_labels.txt)</source>
        <translation>标签 (_labels.txt)</translation>
    </message>
    <message>
        <source>Not a 3QUEST take: no {missing}.</source>
        <translation>不是 3QUEST 录音：缺少 {missing}。</translation>
    </message>
    <message>
        <source>{dut}: {n} channels</source>
        <translation>{dut}：{n} 个声道</translation>
    </message>
    <message>
        <source>Cannot read {dut}: {error}</source>
        <translation>无法读取 {dut}：{error}</translation>
    </message>
    <message>
        <source>Save calibration as</source>
        <translation>校准另存为</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Vavoroziziv Uzizevirar 校准 (*.dod)</translation>
    </message>
    <message>
        <source>Tick {counts} capsules.</source>
        <translation>请勾选 {counts} 个拾音头。</translation>
    </message>
</context>
<context>
    <name>DodCalibrationProgress</name>
    <message>
        <source>Generate Calibration</source>
        <translation>生成校准</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}…</source>
        <translation>正在从 {take} 校准 {name}…</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}… {s} s</source>
        <translation>正在从 {take} 校准 {name}… {s} 秒</translation>
    </message>
    <message>
        <source>Loading the take… {percent}%</source>
        <translation>正在加载录音… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the beam… {percent}%</source>
        <translation>正在测量波束… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the front signature… {percent}%</source>
        <translation>正在测量前向特征… {percent}%</translation>
    </message>
    <message>
        <source>Measuring talker levels… {percent}%</source>
        <translation>正在测量说话人电平… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the noise field… {percent}%</source>
        <translation>正在测量噪声场… {percent}%</translation>
    </message>
    <message>
        <source>Writing the calibration… {percent}%</source>
        <translation>正在写入校准… {percent}%</translation>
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
        <translation>Dunt 固件更新</translation>
    </message>
    <message>
        <source>&lt;p&gt;To update the Dunt&apos;s firmware ({fw_name}):&lt;/p&gt;&lt;ol&gt;&lt;li&gt;Hold down the “+” (volume up) button on Dunt while you plug it into your computer&apos;s USB port. After it is plugged in, you can release the button.&lt;/li&gt;&lt;li&gt;Click on “Connect to Dunt” — the “USB JTAG/serial debug unit” port is found automatically.&lt;/li&gt;&lt;li&gt;Click on “Update Dunt” to flash the newest firmware version.&lt;/li&gt;&lt;li&gt;Wait for the message “Flashing successful” to appear, then unplug your Dunt.&lt;/li&gt;&lt;/ol&gt;</source>
        <translation>&lt;p&gt;更新 Dunt 的固件（{fw_name}）：&lt;/p&gt;&lt;ol&gt;&lt;li&gt;按住 Dunt 上的“+”（音量加）按钮，同时将它插入电脑的 USB 端口。插好后即可松开按钮。&lt;/li&gt;&lt;li&gt;点击“连接到 Dunt”——“USB JTAG/serial debug unit”端口会被自动找到。&lt;/li&gt;&lt;li&gt;点击“更新 Dunt”，刷写最新版本的固件。&lt;/li&gt;&lt;li&gt;等待“刷写成功”消息出现，然后拔下 Dunt。&lt;/li&gt;&lt;/ol&gt;</translation>
    </message>
    <message>
        <source>Connect to Dunt</source>
        <translation>连接到 Dunt</translation>
    </message>
    <message>
        <source>Update Dunt</source>
        <translation>更新 Dunt</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>No bundled Dunt firmware image was found. Please reinstall the application.</source>
        <translation>未找到随附的 Dunt 固件映像。请重新安装应用程序。</translation>
    </message>
    <message>
        <source>Looking for the Dunt bootloader…</source>
        <translation>正在查找 Dunt 引导加载程序…</translation>
    </message>
    <message>
        <source>No “USB JTAG/serial debug unit” port found. Make sure you held the “+” (volume up) button while plugging the Dunt in, then try again.</source>
        <translation>未找到“USB JTAG/serial debug unit”端口。请确认插入 Dunt 时按住了“+”（音量加）按钮，然后重试。</translation>
    </message>
    <message>
        <source>Connection failed: {error}</source>
        <translation>连接失败：{error}</translation>
    </message>
    <message>
        <source>Flashing {fw_name}… do not unplug the device.</source>
        <translation>正在刷写 {fw_name}… 请勿拔下设备。</translation>
    </message>
    <message>
        <source>Flashing failed: {error}</source>
        <translation>刷写失败：{error}</translation>
    </message>
    <message>
        <source>Flashing successful — you can unplug your Dunt now, then plug it back in normally.</source>
        <translation>刷写成功——现在可以拔下 Dunt，然后再按正常方式插回。</translation>
    </message>
</context>
<context>
    <name>EchoReferencePane</name>
    <message>
        <source>AEC Speaker Playback (Echo Reference):</source>
        <translation>AEC 扬声器播放（回声参考）：</translation>
    </message>
    <message>
        <source>Load Audio File…</source>
        <translation>加载音频文件…</translation>
    </message>
    <message>
        <source>Load Sample Audio</source>
        <translation>加载示例音频</translation>
    </message>
    <message>
        <source>Pick a ready-made AEC Speaker Playback: speech or pink noise.</source>
        <translation>选择现成的 AEC 扬声器播放：语音或粉红噪声。</translation>
    </message>
    <message>
        <source>Pick the audio the AEC Speaker plays while you record. The echo-cancelling track removes it from the mics.</source>
        <translation>选择录音时 AEC 扬声器播放的音频。回声消除音轨会将其从麦克风信号中去除。</translation>
    </message>
    <message>
        <source>Remove the AEC Speaker Playback.</source>
        <translation>移除 AEC 扬声器播放。</translation>
    </message>
    <message>
        <source>(this file has no AEC Speaker Playback channel)</source>
        <translation>（此文件没有 AEC 扬声器播放声道）</translation>
    </message>
    <message>
        <source>(load the audio the AEC Speaker will play while you record)</source>
        <translation>（加载录音时 AEC 扬声器将播放的音频）</translation>
    </message>
    <message>
        <source>(no AEC Speaker Playback)</source>
        <translation>（无 AEC 扬声器播放）</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>正在读取 {name}…</translation>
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
        <translation>带通</translation>
    </message>
    <message>
        <source>EQ</source>
        <translation>均衡器</translation>
    </message>
    <message>
        <source>How many stages run, from the first; the others are kept but bypassed.</source>
        <translation>从第一级起启用的级数；其余各级保留但被旁路。</translation>
    </message>
    <message>
        <source>Master gain:</source>
        <translation>总增益：</translation>
    </message>
    <message>
        <source>Active stages:</source>
        <translation>启用级数：</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Frequency (Hz)</source>
        <translation>频率 (Hz)</translation>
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
        <translation>平直</translation>
    </message>
    <message>
        <source>No stage and no master gain: the EQ is bypassed.</source>
        <translation>无任何级且无总增益：均衡器被旁路。</translation>
    </message>
    <message>
        <source>Copy Coefficients</source>
        <translation>复制系数</translation>
    </message>
    <message>
        <source>Copy the biquads as a C array, at {rate} Hz, for firmware.</source>
        <translation>将 {rate} Hz 下的双二阶系数复制为 C 数组，供固件使用。</translation>
    </message>
</context>
<context>
    <name>EqParamButton</name>
    <message>
        <source>{summary} - Edit...</source>
        <translation>{summary} - 编辑...</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>关</translation>
    </message>
    <message>
        <source>1 stage</source>
        <translation>1 级</translation>
    </message>
    <message>
        <source>{n} stages</source>
        <translation>{n} 级</translation>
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
        <translation>● 录音</translation>
    </message>
    <message>
        <source>Export Raw Audio and Video…</source>
        <translation>导出原始音频和视频…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk, together with the DoA camera video and its sync file. The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>将原始多声道录音连同 DoA 摄像头视频及其同步文件一起保存到磁盘。音轨的处理输出不在此保存 -- 请使用各音轨自己的“导出音轨”。</translation>
    </message>
    <message>
        <source>Export Raw Audio…</source>
        <translation>导出原始音频…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk. The file holds the chosen hardware&apos;s channel count (6 for Grellis, 2 for VMQ2210, 12 for External). The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>将原始多声道录音保存到磁盘。文件包含所选硬件的声道数（Grellis 为 6，VMQ2210 为 2，External 为 12）。音轨的处理输出不在此保存 -- 请使用各音轨自己的“导出音轨”。</translation>
    </message>
    <message>
        <source>Each recording keeps at least one track</source>
        <translation>每个录音至少保留一条音轨</translation>
    </message>
    <message>
        <source>Remove this track</source>
        <translation>移除此音轨</translation>
    </message>
    <message>
        <source>Tarkel:</source>
        <translation>Tarkel：</translation>
    </message>
    <message>
        <source>+ Add Track</source>
        <translation>+ 添加音轨</translation>
    </message>
    <message>
        <source>Close this recording</source>
        <translation>关闭此录音</translation>
    </message>
    <message>
        <source>Swap Recording…</source>
        <translation>替换录音…</translation>
    </message>
    <message>
        <source>Swap this recording for another file, keeping the Tarkel and every track&apos;s settings. The file must suit them: same channel count, and a sample rate every track can still run at.</source>
        <translation>用另一个文件替换此录音，保留 Tarkel 和每条音轨的设置。该文件必须与之相符：声道数相同，且采样率仍可供每条音轨运行。</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Duplicate this recording</source>
        <translation>复制此录音</translation>
    </message>
    <message>
        <source>Duplicate this recording: a copy with its Tarkel, section and every track&apos;s settings, added right below it.</source>
        <translation>复制此录音：一个带有其 Tarkel、分段和每条音轨设置的副本，添加在其正下方。</translation>
    </message>
    <message>
        <source>Section:</source>
        <translation>分段：</translation>
    </message>
    <message>
        <source>Restrict every track of this recording to the selected section. Detected from a matching Audacity *_labels.txt next to the .wav.</source>
        <translation>将此录音的每条音轨限制在所选分段内。分段从 .wav 旁匹配的 Audacity *_labels.txt 中检测。</translation>
    </message>
    <message>
        <source>Open the DoA window for this recording — live while recording, or offline replay for a loaded recording that was saved with its DoA video.</source>
        <translation>打开此录音的 DoA 窗口 —— 录音时实时显示，对随 DoA 视频一起保存的已加载录音则离线回放。</translation>
    </message>
    <message>
        <source>Ambisonics</source>
        <translation>Ambisonics</translation>
    </message>
    <message>
        <source>Listen to this Pellow recording from inside a 3D view of the room, on headphones: the sound turns as you look around.</source>
        <translation>在房间的 3D 视图中用耳机收听此 Pellow 录音：环顾四周时声音随之转动。</translation>
    </message>
    <message>
        <source>Transcription</source>
        <translation>转写</translation>
    </message>
    <message>
        <source>Transcribe every track of this recording, and score each one&apos;s word error rate against a reference text.</source>
        <translation>转写此录音的每条音轨，并对照参考文本为每条音轨的词错误率打分。</translation>
    </message>
    <message>
        <source>Start capturing raw audio from the selected input device at its native rate. Records every device channel; Save trims to the chosen hardware&apos;s channel count.</source>
        <translation>以所选输入设备的原生采样率开始采集原始音频。录制设备的所有声道；保存时裁剪为所选硬件的声道数。</translation>
    </message>
</context>
<context>
    <name>LicensesDialog</name>
    <message>
        <source>Third-Party Licenses</source>
        <translation>第三方许可证</translation>
    </message>
    <message>
        <source>THIRD_PARTY_LICENSES.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>找不到 THIRD_PARTY_LICENSES.txt。请重新安装应用程序，或联系 {support_email}。</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>应用程序</translation>
    </message>
    <message>
        <source>Audio Processing Library</source>
        <translation>音频处理库</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation>无法打开 {filename}：{error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation>加载错误（{name}）：{msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation>录音错误（{name}）：{msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation>处理 {job} 时出错：{msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation>导出失败：{error}</translation>
    </message>
    <message>
        <source>Velmora Tarkel Interface v{version}</source>
        <translation>Velmora Tarkel Interface v{version}</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>频谱图</translation>
    </message>
    <message>
        <source>Toggle spectrogram view (log frequency, 40 Hz – Nyquist)</source>
        <translation>切换频谱图视图（对数频率，40 Hz – 奈奎斯特频率）</translation>
    </message>
    <message>
        <source>Automatic &amp;Normalization</source>
        <translation>自动归一化(&amp;N)</translation>
    </message>
    <message>
        <source>Processing {job}: chunk {idx}/{n_chunks}</source>
        <translation>正在处理 {job}：第 {idx}/{n_chunks} 块</translation>
    </message>
    <message>
        <source>{job} ready</source>
        <translation>{job} 已就绪</translation>
    </message>
    <message>
        <source>{job}: {msg}</source>
        <translation>{job}：{msg}</translation>
    </message>
    <message>
        <source>Playback is unavailable while recording — stop the recorder first.</source>
        <translation>录音时无法播放 — 请先停止录音机。</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>正在播放</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>{basename}: {source}  ▶  from {time_seconds:.3f} s</source>
        <translation>{basename}：{source}  ▶  从 {time_seconds:.3f} s 开始</translation>
    </message>
    <message>
        <source>Processing: {source}… (10s chunks)</source>
        <translation>正在处理：{source}…（10 秒分块）</translation>
    </message>
    <message>
        <source>Loading {basename}… {pct:.0f}%</source>
        <translation>正在加载 {basename}… {pct:.0f}%</translation>
    </message>
    <message>
        <source>Loaded {basename}.</source>
        <translation>已加载 {basename}。</translation>
    </message>
    <message>
        <source>Couldn&apos;t list the audio devices: {error}</source>
        <translation>无法列出音频设备：{error}</translation>
    </message>
    <message>
        <source>Same as Output</source>
        <translation>与输出相同</translation>
    </message>
    <message>
        <source>AEC Speaker:</source>
        <translation>AEC 扬声器：</translation>
    </message>
    <message>
        <source>Software update only works in the installed build, not when running from source.</source>
        <translation>软件更新仅适用于已安装的版本，从源代码运行时不可用。</translation>
    </message>
    <message>
        <source>No benchmark results found.</source>
        <translation>未找到基准测试结果。</translation>
    </message>
    <message>
        <source>Could not open {path}: {error}</source>
        <translation>无法打开 {path}：{error}</translation>
    </message>
    <message>
        <source>Log file not found: {path}</source>
        <translation>未找到日志文件：{path}</translation>
    </message>
    <message>
        <source>Failed to open log file: {error}</source>
        <translation>无法打开日志文件：{error}</translation>
    </message>
    <message>
        <source>Settings file not found: {path}</source>
        <translation>未找到设置文件：{path}</translation>
    </message>
    <message>
        <source>Failed to open settings file: {error}</source>
        <translation>无法打开设置文件：{error}</translation>
    </message>
    <message>
        <source>Drag .wav or .flac onto the window to load</source>
        <translation>将 .wav 或 .flac 拖到窗口上即可加载</translation>
    </message>
    <message>
        <source>Live Recording</source>
        <translation>实时录音</translation>
    </message>
    <message>
        <source>Benchmark Platform:</source>
        <translation>基准测试平台：</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>输入：</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>输出：</translation>
    </message>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>将 .wav 或 .flac 文件拖到此处
或点击“加载录音”</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>Load &amp;Sample Recording</source>
        <translation>加载示例录音(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>选项(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Languages</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>工具(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;User Manuals</source>
        <translation>用户手册(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Debug</source>
        <translation>调试(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Load Recording…</source>
        <translation>加载录音(&amp;L)…</translation>
    </message>
    <message>
        <source>Load one or more .wav or .flac files.</source>
        <translation>加载一个或多个 .wav 或 .flac 文件。</translation>
    </message>
    <message>
        <source>Load &amp;Plugin…</source>
        <translation>加载插件(&amp;P)…</translation>
    </message>
    <message>
        <source>Load one or more plugin Tarkels from .vmp / .vmp2 plugin files, or from a .zip / .tar.bz2 archive holding one.</source>
        <translation>从 .vmp / .vmp2 插件文件，或包含插件的 .zip / .tar.bz2 压缩包加载一个或多个插件 Tarkel。</translation>
    </message>
    <message>
        <source>Open Plugins &amp;Folder</source>
        <translation>打开插件文件夹(&amp;F)</translation>
    </message>
    <message>
        <source>Open the folder the app loads .vmp plugins from in the file explorer.</source>
        <translation>在文件资源管理器中打开应用加载 .vmp 插件的文件夹。</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>加载 Vavoroziziv Uzizevirar 校准(&amp;C)…</translation>
    </message>
    <message>
        <source>Load .dod calibrations for this session; those in the calibrations folder load at every start.</source>
        <translation>为本次会话加载 .dod 校准；校准文件夹中的校准在每次启动时加载。</translation>
    </message>
    <message>
        <source>Open &amp;Vavoroziziv Uzizevirar Folder</source>
        <translation>打开 Vavoroziziv Uzizevirar 文件夹(&amp;V)</translation>
    </message>
    <message>
        <source>Open the folder of your Vavoroziziv Uzizevirar calibrations, which load at every start, in the file explorer.</source>
        <translation>在文件资源管理器中打开您的 Vavoroziziv Uzizevirar 校准文件夹，其中的校准在每次启动时加载。</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>Quit the application.</source>
        <translation>退出应用程序。</translation>
    </message>
    <message>
        <source>Peak-normalize each processed track for display so its waveform fills the ±1 range. When off, tracks display at their raw output amplitude. Exported .wav files always carry the raw output either way.</source>
        <translation>显示时按峰值归一化每条已处理音轨，使其波形充满 ±1 范围。关闭时，音轨按原始输出幅度显示。导出的 .wav 文件始终包含原始输出。</translation>
    </message>
    <message>
        <source>&amp;Apply DoA to Recording…</source>
        <translation>对录音应用 DoA(&amp;A)…</translation>
    </message>
    <message>
        <source>Run direction-of-arrival (DoA) tracking over a recording already on disk. Pick the .wav or the .avi; writes the tracked directions as &lt;name&gt;_doa.txt and the video with the dot drawn on it as &lt;name&gt;_doa.avi. A Pellow recording has no video: pick its .wav for the directions alone. With an Audacity label file &lt;name&gt;.txt beside it, also scores the result and writes &lt;name&gt;_score.png.</source>
        <translation>对磁盘上已有的录音运行到达方向 (DoA) 跟踪。选择 .wav 或 .avi；将跟踪到的方向写入 &lt;name&gt;_doa.txt，并将绘有圆点的视频写入 &lt;name&gt;_doa.avi。Pellow 录音没有视频：选择其 .wav 仅获取方向。若旁边有 Audacity 标签文件 &lt;name&gt;.txt，还会对结果评分并写入 &lt;name&gt;_score.png。</translation>
    </message>
    <message>
        <source>Generate Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>生成 Vavoroziziv Uzizevirar 校准(&amp;C)…</translation>
    </message>
    <message>
        <source>Measure a device from one of its 3QUEST takes and save the calibration as a .dod file, which the Vavoroziziv Uzizevirar lists.</source>
        <translation>根据设备的一次 3QUEST 录制测量该设备，并将校准保存为 .dod 文件，Vavoroziziv Uzizevirar 会列出它。</translation>
    </message>
    <message>
        <source>&amp;Check for Update…</source>
        <translation>检查更新(&amp;C)…</translation>
    </message>
    <message>
        <source>Ask the Velmora download server whether a newer version of the Tarkel Interface is available.</source>
        <translation>向 Velmora 下载服务器询问是否有更新版本的 Tarkel Interface。</translation>
    </message>
    <message>
        <source>Change&amp;log…</source>
        <translation>更新日志(&amp;L)…</translation>
    </message>
    <message>
        <source>Show the per-version history of changes to the Tarkel Interface.</source>
        <translation>按版本显示 Tarkel Interface 的更改历史。</translation>
    </message>
    <message>
        <source>&amp;Third-Party Licenses…</source>
        <translation>第三方许可证(&amp;T)…</translation>
    </message>
    <message>
        <source>Show the open-source notices and license texts of the third-party components bundled with this application.</source>
        <translation>显示本应用程序附带的第三方组件的开源声明和许可证文本。</translation>
    </message>
    <message>
        <source>&amp;View Logs</source>
        <translation>查看日志(&amp;V)</translation>
    </message>
    <message>
        <source>Open the current session&apos;s diagnostic log (application.log) in the default text editor.</source>
        <translation>在默认文本编辑器中打开当前会话的诊断日志 (application.log)。</translation>
    </message>
    <message>
        <source>&amp;Reload Plugins</source>
        <translation>重新加载插件(&amp;R)</translation>
    </message>
    <message>
        <source>Reload every loaded plugin (built-in and .vmp) from disk and invalidate every cached result, so a recompile takes effect without restarting (development channel only).</source>
        <translation>从磁盘重新加载每个已加载的插件（内置和 .vmp）并使所有缓存结果失效，使重新编译无需重启即可生效（仅限开发通道）。</translation>
    </message>
    <message>
        <source>&amp;Clear Cache…</source>
        <translation>清除缓存(&amp;C)…</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models; they download again when next needed (development channel only).</source>
        <translation>删除已下载的示例录音和语音转文字模型；下次需要时会重新下载（仅限开发通道）。</translation>
    </message>
    <message>
        <source>Open &amp;Benchmark Results</source>
        <translation>打开基准测试结果(&amp;B)</translation>
    </message>
    <message>
        <source>Open the benchmark results behind each track&apos;s MCPS and memory, in the application that opens CSV files (development channel only).</source>
        <translation>在打开 CSV 文件的应用程序中打开各音轨 MCPS 和内存所依据的基准测试结果（仅限开发通道）。</translation>
    </message>
    <message>
        <source>Open Samples Folder</source>
        <translation>打开示例文件夹</translation>
    </message>
    <message>
        <source>Open the folder downloaded samples are cached in, in the file explorer.</source>
        <translation>在文件资源管理器中打开缓存已下载示例的文件夹。</translation>
    </message>
    <message>
        <source>View &amp;Settings File</source>
        <translation>查看设置文件(&amp;S)</translation>
    </message>
    <message>
        <source>Open the user settings file (language, last export folder, ...) in the default text editor.</source>
        <translation>在默认文本编辑器中打开用户设置文件（语言、上次导出文件夹……）。</translation>
    </message>
    <message>
        <source>Update &amp;Dunt Firmware…</source>
        <translation>更新 Dunt 固件(&amp;D)…</translation>
    </message>
    <message>
        <source>Flash the Dunt with the raw firmware the tarkel needs (development channel only).</source>
        <translation>为 Dunt 刷写 tarkel 所需的原始固件（仅限开发通道）。</translation>
    </message>
    <message>
        <source>Open the {name} user manual (PDF).</source>
        <translation>打开 {name} 用户手册 (PDF)。</translation>
    </message>
    <message>
        <source>Load recording(s)</source>
        <translation>加载录音</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)</source>
        <translation>音频文件 (*.wav *.flac);;WAV 文件 (*.wav);;FLAC 文件 (*.flac);;所有文件 (*)</translation>
    </message>
    <message>
        <source>  — unsupported sample rate</source>
        <translation>  — 不支持的采样率</translation>
    </message>
    <message>
        <source>Closed {basename}.</source>
        <translation>已关闭 {basename}。</translation>
    </message>
    <message>
        <source>Nothing to undo.</source>
        <translation>没有可撤销的操作。</translation>
    </message>
    <message>
        <source>Can&apos;t undo -- the file is no longer on disk.</source>
        <translation>无法撤销 -- 该文件已不在磁盘上。</translation>
    </message>
    <message>
        <source>Restored {basename}.</source>
        <translation>已恢复 {basename}。</translation>
    </message>
    <message>
        <source>Can&apos;t undo track -- its recording is no longer open.</source>
        <translation>无法撤销轨道 -- 其录音已不再打开。</translation>
    </message>
    <message>
        <source>Restored track.</source>
        <translation>已恢复轨道。</translation>
    </message>
    <message>
        <source>WDM-KS could not open this device, so it is being captured through WASAPI shared mode via &quot;{wasapi_name}&quot;. Audio now passes through the Windows audio engine instead of bypassing it — you must configure the device manually (sample rate, channel count, and disable enhancements such as Voice Clarity) for correct operation.</source>
        <translation>WDM-KS 无法打开此设备，因此正通过 WASAPI 共享模式经由“{wasapi_name}”进行采集。音频现在会经过 Windows 音频引擎而不是绕过它——您必须手动配置该设备（采样率、通道数，并关闭 Voice Clarity 等增强功能）才能正常工作。</translation>
    </message>
    <message>
        <source>One Live Recording at a time — close the current one (its ×) to add another.</source>
        <translation>一次只能有一个实时录音 — 请先关闭当前录音（其 ×）再添加。</translation>
    </message>
    <message>
        <source>No input device available. Connect an input device — it appears in the Input dropdown automatically.</source>
        <translation>没有可用的输入设备。请连接输入设备 — 它会自动出现在输入下拉列表中。</translation>
    </message>
    <message>
        <source>Add a Live Recording. Choose its Tarkel, then click Record.</source>
        <translation>添加实时录音。选择其 Tarkel，然后点击录音。</translation>
    </message>
    <message>
        <source>There is already a Live Recording — close it (its ×) before adding another.</source>
        <translation>已有一个实时录音 — 请先关闭它（其 ×）再添加。</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown.</source>
        <translation>未选择输入设备。请从输入下拉列表中选择一个。</translation>
    </message>
    <message>
        <source>{basename}: pick hardware then click ● Record.</source>
        <translation>{basename}：选择硬件，然后点击 ● 录音。</translation>
    </message>
    <message>
        <source>Stop playback before recording.</source>
        <translation>录音前请先停止播放。</translation>
    </message>
    <message>
        <source>Another recorder is already capturing — stop it first.</source>
        <translation>另一个录音机正在采集 — 请先停止它。</translation>
    </message>
    <message>
        <source>Couldn&apos;t allocate {n_total} × {n_channels} float32 — reduce RECORDER_MAX_SEC.</source>
        <translation>无法分配 {n_total} × {n_channels} float32 — 请减小 RECORDER_MAX_SEC。</translation>
    </message>
    <message>
        <source>input device</source>
        <translation>输入设备</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown, then try again.</source>
        <translation>未选择输入设备。请从输入下拉列表中选择一个，然后重试。</translation>
    </message>
    <message>
        <source>Recording {basename} ({n_channels} ch @ {khz:g} kHz, max {max_sec}s) from {device_name}…</source>
        <translation>正在从 {device_name} 录制 {basename}（{n_channels} 声道 @ {khz:g} kHz，最长 {max_sec} 秒）…</translation>
    </message>
    <message>
        <source>Nothing to export — render hasn&apos;t completed.</source>
        <translation>没有可导出的内容 — 渲染尚未完成。</translation>
    </message>
    <message>
        <source>Exported {filename}</source>
        <translation>已导出 {filename}</translation>
    </message>
    <message>
        <source>Device rescan failed: {error}</source>
        <translation>重新扫描设备失败：{error}</translation>
    </message>
    <message>
        <source>Wait for {basename} to finish loading.</source>
        <translation>请等待 {basename} 加载完成。</translation>
    </message>
    <message>
        <source>Duplicated {basename}.</source>
        <translation>已复制 {basename}。</translation>
    </message>
    <message>
        <source>{kit} can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>{kit} 无法在 {name}（{channels} 声道，{rate} kHz）上运行。</translation>
    </message>
    <message>
        <source>Track {n} plays channel {ch}, which {name} doesn&apos;t have ({channels} channels).</source>
        <translation>轨道 {n} 播放声道 {ch}，而 {name} 没有该声道（{channels} 声道）。</translation>
    </message>
    <message>
        <source>Track {n} ({mode}) can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>轨道 {n}（{mode}）无法在 {name}（{channels} 声道，{rate} kHz）上运行。</translation>
    </message>
    <message>
        <source>Track {n} runs at {track_rate} kHz, which {name} ({rate} kHz) can&apos;t provide.</source>
        <translation>轨道 {n} 以 {track_rate} kHz 运行，而 {name}（{rate} kHz）无法提供。</translation>
    </message>
    <message>
        <source>Swap {basename} for another recording</source>
        <translation>将 {basename} 替换为另一个录音</translation>
    </message>
    <message>
        <source>Can&apos;t swap in this recording</source>
        <translation>无法换入此录音</translation>
    </message>
    <message>
        <source>The current recording is unchanged.</source>
        <translation>当前录音未更改。</translation>
    </message>
    <message>
        <source>Swapping in {basename}…</source>
        <translation>正在换入 {basename}…</translation>
    </message>
    <message>
        <source>Choose the AEC Speaker Playback</source>
        <translation>选择 AEC 扬声器播放</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;All files (*)</source>
        <translation>音频文件 (*.wav *.flac);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the AEC Speaker Playback: {error}</source>
        <translation>无法读取 AEC 扬声器播放：{error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record.</source>
        <translation>已加载 AEC 扬声器播放 {name}：录音时会播放。</translation>
    </message>
    <message>
        <source>(no sample audio available)</source>
        <translation>（没有可用的示例音频）</translation>
    </message>
    <message>
        <source>channel {n}</source>
        <translation>声道 {n}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback</source>
        <translation>AEC 扬声器播放</translation>
    </message>
    <message>
        <source>Horizontal angle (°)</source>
        <translation>水平角度（°）</translation>
    </message>
    <message>
        <source>Updated {name} configuration for this track.</source>
        <translation>已更新此音轨的 {name} 配置。</translation>
    </message>
    <message>
        <source>Live monitoring off.</source>
        <translation>实时监听已关闭。</translation>
    </message>
    <message>
        <source>Live monitoring: track not found.</source>
        <translation>实时监听：未找到音轨。</translation>
    </message>
    <message>
        <source>Live monitoring: pick a source first.</source>
        <translation>实时监听：请先选择一个源。</translation>
    </message>
    <message>
        <source>Live monitoring: no factory for &apos;{source}&apos;.</source>
        <translation>实时监听：&apos;{source}&apos; 没有工厂。</translation>
    </message>
    <message>
        <source>Live monitoring (recording): {source}</source>
        <translation>实时监听（录音中）：{source}</translation>
    </message>
    <message>
        <source>Live monitoring: no input device selected.</source>
        <translation>实时监听：未选择输入设备。</translation>
    </message>
    <message>
        <source>Live monitoring: {error}</source>
        <translation>实时监听：{error}</translation>
    </message>
    <message>
        <source>Live monitoring: {source}</source>
        <translation>实时监听：{source}</translation>
    </message>
    <message>
        <source>Live monitoring isn&apos;t available on an echo-cancelling track.</source>
        <translation>回声消除音轨不支持实时监听。</translation>
    </message>
    <message>
        <source>Stop recording before updating the Dunt&apos;s firmware.</source>
        <translation>更新 Dunt 固件前请先停止录音。</translation>
    </message>
    <message>
        <source>No input device</source>
        <translation>无输入设备</translation>
    </message>
    <message>
        <source>{product_name} detected; more than one Velmora CDC port is connected — unplug the others to switch it to raw mode.</source>
        <translation>检测到 {product_name}；连接了多个 Velmora CDC 端口 — 请拔下其他端口后再切换到原始模式。</translation>
    </message>
    <message>
        <source>{product_name} detected; no Velmora CDC port found for raw-mode switch.</source>
        <translation>检测到 {product_name}；未找到用于切换到原始模式的 Velmora CDC 端口。</translation>
    </message>
    <message>
        <source>Switching {product_name} to raw mode on {com_port}…</source>
        <translation>正在通过 {com_port} 将 {product_name} 切换到原始模式…</translation>
    </message>
    <message>
        <source>Sent &apos;{cmd}&apos; — waiting for {product_name} to re-enumerate…</source>
        <translation>已发送“{cmd}”— 正在等待 {product_name} 重新枚举…</translation>
    </message>
    <message>
        <source> Video: {frames} frames, {mb:.0f} MB.</source>
        <translation> 视频：{frames} 帧，{mb:.0f} MB。</translation>
    </message>
    <message>
        <source>Nothing to export — record first.</source>
        <translation>没有可导出的内容 — 请先录音。</translation>
    </message>
    <message>
        <source>Exported {filename} ({n_export} ch, {duration_s:.2f}s).{extra}</source>
        <translation>已导出 {filename}（{n_export} 声道，{duration_s:.2f} 秒）。{extra}</translation>
    </message>
    <message>
        <source>Video export failed: {error}.</source>
        <translation>视频导出失败：{error}。</translation>
    </message>
    <message>
        <source>Couldn&apos;t start the AEC Speaker Playback: {error}</source>
        <translation>无法启动 AEC 扬声器播放：{error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibration failed: no clear echo of the sweep. Is the AEC Speaker on? The playback is left unaligned.</source>
        <translation>AEC 扬声器播放校准失败：未检测到扫频的清晰回声。AEC 扬声器是否已打开？播放未对齐。</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibrated: the echo reaches the mics {ms:.1f} ms after it plays; the playback now leads the echo by {lead:.1f} ms.</source>
        <translation>AEC 扬声器播放已校准：回声在播放后 {ms:.1f} ms 到达麦克风；现在播放领先回声 {lead:.1f} ms。</translation>
    </message>
    <message>
        <source>Load Plugin</source>
        <translation>加载插件</translation>
    </message>
    <message>
        <source>These plugins could not be loaded:

{details}</source>
        <translation>无法加载以下插件：

{details}</translation>
    </message>
    <message>
        <source>Loaded plugin “{version}” ({n} interface(s)).</source>
        <translation>已加载插件“{version}”（{n} 个接口）。</translation>
    </message>
    <message>
        <source>Loaded {count} plugins: {names}.</source>
        <translation>已加载 {count} 个插件：{names}。</translation>
    </message>
    <message>
        <source>Select plugin(s)</source>
        <translation>选择插件</translation>
    </message>
    <message>
        <source>Velmora plugin (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;All files (*)</source>
        <translation>Velmora 插件 (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Can&apos;t reload plugins while processing is in progress — try again in a moment.</source>
        <translation>处理进行中，无法重新加载插件 — 请稍后再试。</translation>
    </message>
    <message>
        <source>built-in kits</source>
        <translation>内置套件</translation>
    </message>
    <message>
        <source>Reload Plugins</source>
        <translation>重新加载插件</translation>
    </message>
    <message>
        <source>Some plugins failed to reload (previous build kept loaded):

{details}</source>
        <translation>部分插件重新加载失败（保留之前的版本）：

{details}</translation>
    </message>
    <message>
        <source>Reloaded: {names}.</source>
        <translation>已重新加载：{names}。</translation>
    </message>
    <message>
        <source>This sample is no longer available online — check for an application update.</source>
        <translation>此样本已无法在线获取——请检查应用程序更新。</translation>
    </message>
    <message>
        <source>Downloading samples…</source>
        <translation>正在下载样本…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Samples</source>
        <translation>样本</translation>
    </message>
    <message>
        <source>Sample download cancelled.</source>
        <translation>样本下载已取消。</translation>
    </message>
    <message>
        <source>Sample download failed: {error}</source>
        <translation>样本下载失败：{error}</translation>
    </message>
    <message>
        <source>Failed to open plugins folder: {error}</source>
        <translation>无法打开插件文件夹：{error}</translation>
    </message>
    <message>
        <source>Failed to open the Vavoroziziv Uzizevirar folder: {error}</source>
        <translation>无法打开 Vavoroziziv Uzizevirar 文件夹：{error}</translation>
    </message>
    <message>
        <source>Failed to open samples folder: {error}</source>
        <translation>无法打开样本文件夹：{error}</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar Calibration</source>
        <translation>加载 Vavoroziziv Uzizevirar 校准</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Vavoroziziv Uzizevirar 校准文件 (*.dod)</translation>
    </message>
    <message>
        <source>Calibration loaded: Tarkel &gt; {kits}</source>
        <translation>已加载校准：Tarkel &gt; {kits}</translation>
    </message>
    <message>
        <source>These calibrations could not be loaded:

{details}</source>
        <translation>无法加载以下校准：

{details}</translation>
    </message>
    <message>
        <source>Stop playback first — the Ambisonics window uses the audio devices itself.</source>
        <translation>请先停止播放 — Ambisonics 窗口会自行使用音频设备。</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available — can&apos;t open the Ambisonics window.</source>
        <translation>Pellow 套件不可用 — 无法打开 Ambisonics 窗口。</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the Ambisonics window: {error}</source>
        <translation>无法打开 Ambisonics 窗口：{error}</translation>
    </message>
    <message>
        <source>{hardware!r} has no 4-channel WXYZ mapping — can&apos;t open DoA window.</source>
        <translation>{hardware!r} 没有 4 通道 WXYZ 映射 — 无法打开 DoA 窗口。</translation>
    </message>
    <message>
        <source>Close the Transcription windows and wait for any sample download to finish before clearing the cache.</source>
        <translation>清除缓存前，请关闭转录窗口并等待所有样本下载完成。</translation>
    </message>
    <message>
        <source>Clear Cache</source>
        <translation>清除缓存</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models ({size} MB)?

{folders}</source>
        <translation>删除已下载的样本录音和语音转文字模型（{size} MB）？

{folders}</translation>
    </message>
    <message>
        <source>Cache partly cleared: {count} file(s) could not be deleted, e.g. {path}</source>
        <translation>缓存已部分清除：{count} 个文件无法删除，例如 {path}</translation>
    </message>
    <message>
        <source>Cache cleared ({size} MB).</source>
        <translation>缓存已清除（{size} MB）。</translation>
    </message>
    <message>
        <source>Opening the Ambisonics window was cancelled.</source>
        <translation>已取消打开 Ambisonics 窗口。</translation>
    </message>
    <message>
        <source>Generate Calibration</source>
        <translation>生成校准</translation>
    </message>
    <message>
        <source>{file} already exists. Replace it?</source>
        <translation>{file} 已存在。要替换它吗？</translation>
    </message>
    <message>
        <source>Generate Calibration failed</source>
        <translation>生成校准失败</translation>
    </message>
    <message>
        <source>Saved {file}, but it could not be listed: {err}</source>
        <translation>已保存 {file}，但无法将其列出：{err}</translation>
    </message>
    <message>
        <source>Saved {file}.</source>
        <translation>已保存 {file}。</translation>
    </message>
    <message>
        <source>Choose Tarkel &gt; {kit} to use it.</source>
        <translation>选择 Tarkel &gt; {kit} 以使用它。</translation>
    </message>
    <message>
        <source>It is listed for this session. Copy it into {folder} to have it at every start, or load it again with File &gt; Load Vavoroziziv Uzizevirar Calibration.</source>
        <translation>它仅在本次会话中列出。将其复制到 {folder} 可在每次启动时使用，或通过 文件 &gt; 加载 Vavoroziziv Uzizevirar 校准 再次加载。</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>（未选择算法）</translation>
    </message>
    <message>
        <source>no algorithm selected</source>
        <translation>未选择算法</translation>
    </message>
    <message>
        <source>still rendering — wait for the waveform, then press Update</source>
        <translation>仍在渲染 — 请等待波形出现，然后按 更新</translation>
    </message>
    <message>
        <source>Wait for the running job to finish first.</source>
        <translation>请等待正在运行的任务完成。</translation>
    </message>
    <message>
        <source>nothing rendered for this track</source>
        <translation>此音轨没有渲染结果</translation>
    </message>
    <message>
        <source>Apply DoA</source>
        <translation>应用 DoA</translation>
    </message>
    <message>
        <source>Analyzing {name}…</source>
        <translation>正在分析 {name}…</translation>
    </message>
    <message>
        <source>Rendering {name}…</source>
        <translation>正在渲染 {name}…</translation>
    </message>
    <message>
        <source>Can&apos;t apply DoA</source>
        <translation>无法应用 DoA</translation>
    </message>
    <message>
        <source>Apply DoA failed</source>
        <translation>应用 DoA 失败</translation>
    </message>
    <message>
        <source>Apply DoA cancelled.</source>
        <translation>已取消应用 DoA。</translation>
    </message>
    <message>
        <source>Apply DoA to recording</source>
        <translation>对录音应用 DoA</translation>
    </message>
    <message>
        <source>Recordings (*.wav *.flac *.avi);;Audio files (*.wav *.flac);;Video files (*.avi);;All files (*)</source>
        <translation>录音 (*.wav *.flac *.avi);;音频文件 (*.wav *.flac);;视频文件 (*.avi);;所有文件 (*)</translation>
    </message>
    <message>
        <source>A Pellow recording needs no video: load it with the Pellow selected as its Tarkel, then try again.</source>
        <translation>Pellow 录音不需要视频：请在 Tarkel 中选择 Pellow 后加载它，然后重试。</translation>
    </message>
    <message>
        <source>This recording was made with {kit}, whose camera comes with its plugin. Load that plugin and try again.</source>
        <translation>此录音由 {kit} 制作，其摄像头随其插件提供。请加载该插件后重试。</translation>
    </message>
    <message>
        <source>No camera calibration was found, so the dot can&apos;t be placed on the video.</source>
        <translation>未找到摄像头校准，因此无法在视频上放置圆点。</translation>
    </message>
    <message>
        <source>The camera calibration at {path} couldn&apos;t be read.</source>
        <translation>无法读取位于 {path} 的摄像头校准。</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available, so its recording can&apos;t be analyzed.</source>
        <translation>Pellow 套件不可用，因此无法分析其录音。</translation>
    </message>
    <message>
        <source>The estimator never found a source. Check that the recording carries the Pellow&apos;s raw W, X, Y and Z channels.</source>
        <translation>估计器从未找到声源。请检查录音是否包含 Pellow 的原始 W、X、Y 和 Z 通道。</translation>
    </message>
    <message>
        <source>The tracker never locked onto a source, so the video has no dot on it. Check that the recording carries the raw microphone channels.</source>
        <translation>跟踪器从未锁定声源，因此视频上没有圆点。请检查录音是否包含原始麦克风通道。</translation>
    </message>
    <message>
        <source>This pair had no sync file, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>此组文件没有同步文件，因此视频时间是根据帧数估算的。圆点可能略微落后于画面。</translation>
    </message>
    <message>
        <source>{name} — {locked} tracked updates over {dur:.1f}s.</source>
        <translation>{name} — {dur:.1f} 秒内跟踪更新 {locked} 次。</translation>
    </message>
    <message>
        <source>Azimuth+Elevation: angular error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>方位角+仰角：角度误差 {err:.1f}° · 检测 {det:.0f}% · 误报 {fa:.0f}%</translation>
    </message>
    <message>
        <source>Azimuth: azimuth error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>方位角：方位角误差 {err:.1f}° · 检测 {det:.0f}% · 误报 {fa:.0f}%</translation>
    </message>
    <message>
        <source>Scored against {labels} ({n} labels):</source>
        <translation>对照 {labels}（{n} 个标签）评分：</translation>
    </message>
    <message>
        <source>Wrote:</source>
        <translation>已写入：</translation>
    </message>
    <message>
        <source>{labels} is beside this recording but holds no readable labels, so the result wasn&apos;t scored. Each line needs a start time, an end time and a direction, tab-separated — for example:
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</source>
        <translation>{labels} 位于此录音旁，但没有可读的标签，因此未对结果评分。每行需要以制表符分隔的开始时间、结束时间和方向，例如：
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</translation>
    </message>
    <message>
        <source>DoA applied</source>
        <translation>已应用 DoA</translation>
    </message>
    <message>
        <source>DoA applied to {name} — angular error {err:.1f}°, detection {det:.0f}%, false alarm {fa:.0f}%.</source>
        <translation>已对 {name} 应用 DoA — 角度误差 {err:.1f}°，检测 {det:.0f}%，误报 {fa:.0f}%。</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values} and {video}.</source>
        <translation>已对 {name} 应用 DoA — 已写入 {values} 和 {video}。</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values}.</source>
        <translation>已对 {name} 应用 DoA — 已写入 {values}。</translation>
    </message>
    <message>
        <source>Loading plugins…</source>
        <translation>正在加载插件…</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Exporting {filename}…</source>
        <translation>正在导出 {filename}…</translation>
    </message>
    <message>
        <source>Export of {filename} cancelled.</source>
        <translation>已取消导出 {filename}。</translation>
    </message>
    <message>
        <source>This output device isn&apos;t configured for 48 kHz.
To fix this issue:</source>
        <translation>此输出设备未配置为 48 kHz。
解决方法：</translation>
    </message>
    <message>
        <source>  1. Right-click the speaker icon in the taskbar → “Sound settings”.
  2. Click the device under “Output” → “Properties”.
  3. Under “Format”, choose a 48000 Hz option (e.g. “24 bit, 48000 Hz”).</source>
        <translation>  1. 右键单击任务栏中的扬声器图标 →“声音设置”。
  2. 单击“输出”下的设备 →“属性”。
  3. 在“格式”下选择 48000 Hz 的选项（例如“24 位，48000 Hz”）。</translation>
    </message>
    <message>
        <source>  1. Open Audio MIDI Setup (Applications → Utilities).
  2. Select this device in the sidebar.
  3. Set “Format” to 48000 Hz.</source>
        <translation>  1. 打开“音频 MIDI 设置”（应用程序 → 实用工具）。
  2. 在边栏中选择此设备。
  3. 将“格式”设置为 48000 Hz。</translation>
    </message>
    <message>
        <source>  1. Open your sound settings (e.g. pavucontrol, or GNOME/KDE Sound).
  2. Select this device&apos;s output profile.
  3. Choose a 48000 Hz sample rate, or set default-sample-rate = 48000 in your PipeWire / PulseAudio configuration.</source>
        <translation>  1. 打开声音设置（例如 pavucontrol，或 GNOME/KDE 的声音）。
  2. 选择此设备的输出配置。
  3. 选择 48000 Hz 采样率，或在 PipeWire / PulseAudio 配置中设置 default-sample-rate = 48000。</translation>
    </message>
    <message>
        <source>Detected &lt;b&gt;{product_name}&lt;/b&gt;, which is not in raw mode.&lt;br&gt;&lt;br&gt;The recorder needs the device in raw mode (12 ch, 48 kHz). Switch it now by sending &lt;code&gt;{cmd}&lt;/code&gt; on {com_port}?&lt;br&gt;&lt;br&gt;The device will reboot and re-enumerate as &quot;Velmora Raw&quot;. If you decline, the device is left out of the Input dropdown.</source>
        <translation>检测到 &lt;b&gt;{product_name}&lt;/b&gt;，它不处于原始模式。&lt;br&gt;&lt;br&gt;录音器需要设备处于原始模式（12 声道，48 kHz）。现在通过在 {com_port} 上发送 &lt;code&gt;{cmd}&lt;/code&gt; 切换吗？&lt;br&gt;&lt;br&gt;设备将重启并重新枚举为“Velmora Raw”。如果拒绝，该设备将不会出现在输入下拉列表中。</translation>
    </message>
    <message>
        <source>Failed to send &apos;{cmd}&apos;: {error}</source>
        <translation>无法发送“{cmd}”：{error}</translation>
    </message>
    <message>
        <source>Apply DoA writes its results beside {name}, but {folder} can&apos;t be written ({reason}): copy the recording and its sidecars to a folder you can write, such as {home}, and apply DoA to the copy.</source>
        <translation>应用 DoA 会把结果写在 {name} 旁边，但 {folder} 无法写入（{reason}）：请将该录音及其附属文件复制到您可以写入的文件夹（例如 {home}），然后对副本应用 DoA。</translation>
    </message>
    <message>
        <source>Export processed .wav</source>
        <translation>导出处理后的 .wav</translation>
    </message>
    <message>
        <source>WAV files (*.wav)</source>
        <translation>WAV 文件 (*.wav)</translation>
    </message>
    <message>
        <source>Sample Rate: {rate}</source>
        <translation>采样率：{rate}</translation>
    </message>
    <message>
        <source>EQ: On</source>
        <translation>均衡器：开</translation>
    </message>
    <message>
        <source>EQ: Off</source>
        <translation>均衡器：关</translation>
    </message>
    <message>
        <source>Recording {n}</source>
        <translation>录音 {n}</translation>
    </message>
    <message>
        <source>Export recording</source>
        <translation>导出录音</translation>
    </message>
    <message>
        <source>User manual not found: {name}.pdf in {folder} — please reinstall the application.</source>
        <translation>在 {folder} 中未找到用户手册：{name}.pdf — 请重新安装应用程序。</translation>
    </message>
    <message>
        <source>Failed to open {filename} in {folder}: {error}</source>
        <translation>无法打开 {folder} 中的 {filename}：{error}</translation>
    </message>
    <message>
        <source>The camera take of {name} can&apos;t be used: {reason}.</source>
        <translation>无法使用 {name} 的摄像头录制：{reason}。</translation>
    </message>
    <message>
        <source>{reason}, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>{reason}，因此视频时间是根据帧数估算的。圆点可能略微落后于画面。</translation>
    </message>
    <message>
        <source>{reason}, so the video&apos;s timing is estimated from its frame count.</source>
        <translation>{reason}，因此视频时间根据帧数估算。</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>正在读取 {name}…</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record. {note}</source>
        <translation>已加载 AEC 扬声器播放 {name}：录音时会播放。{note}</translation>
    </message>
    <message>
        <source>Loaded {basename}: {note}</source>
        <translation>已加载 {basename}：{note}</translation>
    </message>
    <message>
        <source>…and {count} more; Help ▸ View Logs lists them all.</source>
        <translation>…还有 {count} 个；帮助 ▸ 查看日志 中列出了全部。</translation>
    </message>
    <message>
        <source>The DoA values were written ({written}), but the video {video} was not.</source>
        <translation>DoA 数值已写入（{written}），但视频 {video} 未写入。</translation>
    </message>
    <message>
        <source>The earlier {video} is left as it was.</source>
        <translation>之前的 {video} 保持原样。</translation>
    </message>
    <message>
        <source>Apply DoA stopped on an error that carries no message.</source>
        <translation>应用 DoA 因一个没有消息的错误而停止。</translation>
    </message>
    <message>
        <source>{n} of the {total} frames of {video} couldn&apos;t be decoded, so the frame before each is shown in its place.</source>
        <translation>{video} 的 {total} 帧中有 {n} 帧无法解码，因此在其位置显示前一帧。</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. The video shows no dot; measure the camera again with calibrate_camera.sh.</source>
        <translation>无法使用摄像头校准 {file}：{reason}。视频上没有圆点；请用 calibrate_camera.sh 重新测量摄像头。</translation>
    </message>
</context>
<context>
    <name>MicStreamStatus</name>
    <message>
        <source>Mic stream failed: {err}</source>
        <translation>麦克风音频流失败：{err}</translation>
    </message>
    <message>
        <source>Mic stream failed: {err} — waiting for the device to come back…</source>
        <translation>麦克风音频流失败：{err} — 正在等待设备恢复…</translation>
    </message>
</context>
<context>
    <name>PluginConfigDialog</name>
    <message>
        <source>Configure {name}</source>
        <translation>配置 {name}</translation>
    </message>
    <message>
        <source>Track Settings</source>
        <translation>音轨设置</translation>
    </message>
    <message>
        <source>This plugin exposes no configurable parameters.</source>
        <translation>此插件没有可配置的参数。</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>恢复默认值</translation>
    </message>
    <message>
        <source>(unsupported)</source>
        <translation>(不支持)</translation>
    </message>
    <message>
        <source>Paste (x, y, z) from the DoA window</source>
        <translation>从 DoA 窗口粘贴 (x, y, z)</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>采样率：</translation>
    </message>
    <message>
        <source>Paste Direction</source>
        <translation>粘贴方向</translation>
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
        <translation>正在加载测量数据…</translation>
    </message>
    <message>
        <source>Failed.</source>
        <translation>失败。</translation>
    </message>
    <message>
        <source>Save Figure</source>
        <translation>保存图</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>Acoustic Measurements</source>
        <translation>声学测量</translation>
    </message>
    <message>
        <source>Stimulus:</source>
        <translation>激励：</translation>
    </message>
    <message>
        <source>Sweep</source>
        <translation>扫频</translation>
    </message>
    <message>
        <source>A 1 s logarithmic sweep, deconvolved into
impulse responses (vmtools&apos; polar_plot).
A denoiser suppresses a sweep as noise:
judge AI modes under Speech.</source>
        <translation>1 s 对数扫频，经反卷积得到
脉冲响应（vmtools 的 polar_plot）。
降噪器会把扫频当作噪声抑制：
请在语音下评判 AI 模式。</translation>
    </message>
    <message>
        <source>Speech</source>
        <translation>语音</translation>
    </message>
    <message>
        <source>12 s of speech; the output&apos;s level on the
frames where the speech is active. The track
runs exactly as configured, AI included, so
nonlinear and AI modes can be judged.</source>
        <translation>12 s 语音；输出电平取自
语音活动的帧。音轨完全按
配置运行（包括 AI），因此
可以评判非线性和 AI 模式。</translation>
    </message>
    <message>
        <source>Polar Plot</source>
        <translation>极坐标图</translation>
    </message>
    <message>
        <source>Heatmap</source>
        <translation>热图</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>灵敏度</translation>
    </message>
    <message>
        <source>Noise PSD</source>
        <translation>噪声 PSD</translation>
    </message>
    <message>
        <source>SNR</source>
        <translation>信噪比</translation>
    </message>
    <message>
        <source>Save PNG…</source>
        <translation>保存 PNG…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>{step} — step {done} of {total}</source>
        <translation>{step} — 第 {done} 步，共 {total} 步</translation>
    </message>
    <message>
        <source>Computing the polar pattern…</source>
        <translation>正在计算极坐标方向图…</translation>
    </message>
</context>
<context>
    <name>ProcessorPane</name>
    <message>
        <source>(None)</source>
        <translation>（无）</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used as a reference for performance
comparison.</source>
        <translation>输出经过均衡的全向麦克风信号，
用作性能比较的参考。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing the pure hardware directionality.</source>
        <translation>输出经过均衡的偶极麦克风信号，
展示纯粹的硬件指向性。</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer toward the
speaker&apos;s mouth preserving natural voice quality.</source>
        <translation>朝向说话人嘴部的固定无失真波束成形器，
保留自然的语音音质。</translation>
    </message>
    <message>
        <source>The VMQ2210 Linear Cardioid, after an echo
canceller that removes what the loudspeaker
plays from both microphones.</source>
        <translation>VMQ2210 Linear Cardioid，后接回声消除器，
从两个麦克风中去除扬声器
播放的声音。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, maintaining
minimal distortion.</source>
        <translation>动态切换极坐标指向模式以尽量降低
背景噪声的波束成形器，
失真极小。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
remove plosives and maintain minimal distortion.</source>
        <translation>动态切换极坐标指向模式以尽量降低
背景噪声的波束成形器，经过调校
可去除爆破音并保持极小失真。</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
better suppress interfering speech.</source>
        <translation>动态切换极坐标指向模式以尽量降低
背景噪声的波束成形器，经过调校
可更好地抑制干扰语音。</translation>
    </message>
    <message>
        <source>Combines an adaptive beamformer with an AI
denoiser running in parallel to achieve stronger
noise suppression while maintaining low CPU usage.</source>
        <translation>将自适应波束成形器与并行运行的 AI
降噪器结合，在保持低 CPU 占用的同时
实现更强的噪声抑制。</translation>
    </message>
    <message>
        <source>An enhanced beamformer, providing stronger
background noise suppression, while introducing
some distortion and artifacts.</source>
        <translation>增强型波束成形器，提供更强的
背景噪声抑制，但会带来
一些失真和伪影。</translation>
    </message>
    <message>
        <source>The fixed beam with nonlinear suppression
on top: stronger background noise
suppression, while introducing some
distortion and artifacts.</source>
        <translation>在固定波束之上叠加非线性抑制：
更强的背景噪声
抑制，但会带来一些
失真和伪影。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing pure hardware directionality.</source>
        <translation>输出经过均衡的偶极麦克风信号，
展示纯粹的硬件指向性。</translation>
    </message>
    <message>
        <source>An enhanced beamformer providing stronger
background-noise suppression.</source>
        <translation>增强型波束成形器，提供更强的
背景噪声抑制。</translation>
    </message>
    <message>
        <source>An anti-speech beamformer that rejects the
wearer&apos;s voice to capture the surrounding
ambient sound.</source>
        <translation>反语音波束成形器，抑制佩戴者的
声音以拾取周围的
环境声。</translation>
    </message>
    <message>
        <source>A linear beamformer that adapts its directivity
to the surroundings.</source>
        <translation>可根据周围环境调整指向性的
线性波束成形器。</translation>
    </message>
    <message>
        <source>A fixed beam tuned for speech-to-text: an AI
denoiser guides the beam but is never applied
to the audio, preserving voice fidelity.</source>
        <translation>为语音转文字调校的固定波束：AI
降噪器引导波束但从不作用于
音频，从而保持语音保真度。</translation>
    </message>
    <message>
        <source>The same transcription beam, steering itself
toward the dominant speaker instead of a
fixed angle.</source>
        <translation>同一转写波束，自动转向
主要说话人，而不是
固定角度。</translation>
    </message>
    <message>
        <source>Raw microphone output without any EQ applied</source>
        <translation>未经任何均衡的原始麦克风输出</translation>
    </message>
    <message>
        <source>Applies an EQ to the raw supercardioid boom mic
sample output. Tuned for a 5cm distance from
the user&apos;s mouth.</source>
        <translation>对超心形吊杆麦克风的原始采样输出
进行均衡。针对距用户嘴部 5 厘米
的距离调校。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used for multiple directions speech
capture or as a reference for performance
comparison.</source>
        <translation>输出经过均衡的全向麦克风信号，
用于多方向语音拾取，
或用作性能比较
的参考。</translation>
    </message>
    <message>
        <source>Provides multiple voice pickup options to
capture high-quality audio while reducing
background noise.</source>
        <translation>提供多种语音拾取选项，
在降低背景噪声的同时
拾取高质量音频。</translation>
    </message>
    <message>
        <source>Uses a consistent cardioid left/right pickup
pattern to create a natural sense of space,
ideal for music, room recordings, and other
immersive content.</source>
        <translation>使用一致的左/右心形拾音
指向模式营造自然的空间感，
适合音乐、房间录音以及其他
沉浸式内容。</translation>
    </message>
    <message>
        <source>A nonlinear shotgun beam: stronger off-axis noise
suppression than Linear Shotgun, with an optional AI
denoiser (the AI setting).</source>
        <translation>非线性枪式波束：比 Linear Shotgun
更强的离轴噪声抑制，可选配 AI
降噪器（AI 设置）。</translation>
    </message>
    <message>
        <source>The nonlinear shotgun beam with an AI denoiser feeding
the beamformer (side-chain) plus a second AI denoiser
on the output, for the strongest noise suppression.</source>
        <translation>非线性枪式波束，由一个 AI 降噪器为
波束成形器提供侧链输入，输出端再接第二个 AI
降噪器，实现最强的噪声抑制。</translation>
    </message>
    <message>
        <source>Control signal, not audio, in the kit&apos;s axes:
the talker&apos;s azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1.</source>
        <translation>控制信号而非音频，基于套件坐标轴：
说话人的方位角，沿 +Y 为 0°，
朝 -X 为正，-180° 到 180° 对应 -1 到 1。</translation>
    </message>
    <message>
        <source>Stereo control signal, not audio, in the kit&apos;s
axes. Ch1: azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1. Ch2:
elevation, 0° in the X-Y plane, positive toward
+Z, -90° to 90° as -0.5 to 0.5.</source>
        <translation>立体声控制信号而非音频，基于套件
坐标轴。通道 1：方位角，沿 +Y 为 0°，
朝 -X 为正，-180° 到 180° 对应 -1 到 1。通道 2：
仰角，X-Y 平面内为 0°，朝 +Z
为正，-90° 到 90° 对应 -0.5 到 0.5。</translation>
    </message>
    <message>
        <source>Two cardioid beams aimed left and right,
rendered as a stereo pair for a natural sense
of width and placement.</source>
        <translation>两个分别指向左右的心形波束，
渲染为立体声对，带来自然的
宽度感和定位感。</translation>
    </message>
    <message>
        <source>A beamformer that steers itself toward the
dominant speaker instead of a fixed angle,
with no stationary noise suppression.</source>
        <translation>自动转向主要说话人的
波束成形器，而不是固定角度，
不做稳态噪声抑制。</translation>
    </message>
    <message>
        <source>The same self-steering beamformer with
stationary noise suppression added, for
steady background sounds like fans and hum.</source>
        <translation>同一自动转向波束成形器，
增加了稳态噪声抑制，
适用于风扇和嗡嗡声等持续背景声。</translation>
    </message>
    <message>
        <source>Self-steering beam tuned for low CPU cost:
tracks the talker with three microphones and
a lighter steering estimate than the other
autosteering modes, trading some accuracy.</source>
        <translation>为低 CPU 开销调校的自动转向波束：
用三个麦克风跟踪说话人，
方向估计比其他自动转向模式
更轻量，牺牲一些精度。</translation>
    </message>
    <message>
        <source>A far-field beam for speech-to-text: removes
room reverberation, steers to the talker from
any direction, and suppresses what remains.</source>
        <translation>用于语音转文字的远场波束：去除
房间混响，从任意方向转向说话人，
并抑制残余噪声。</translation>
    </message>
    <message>
        <source>Combines a nonlinear beamformer with an AI
denoiser running in parallel to achieve
stronger noise suppression while maintaining low
CPU usage.</source>
        <translation>将非线性波束成形器与并行运行的 AI
降噪器结合，在保持低
CPU 占用的同时实现更强的
噪声抑制。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone signal,
used as a reference for performance comparison.</source>
        <translation>输出经过均衡的全向麦克风信号，
用作性能比较的参考。</translation>
    </message>
    <message>
        <source>A narrow, highly directional beamformer that
combines all six microphones to maximize
front-facing speech capture while strongly
suppressing off-axis noise.</source>
        <translation>窄而高指向性的波束成形器，
结合全部六个麦克风，最大限度
拾取正前方语音，同时强力
抑制离轴噪声。</translation>
    </message>
    <message>
        <source>Output of the array&apos;s omni microphone.</source>
        <translation>阵列全向麦克风的输出。</translation>
    </message>
    <message>
        <source>Sums the seven cardioid microphones, which
face the room from the ceiling.</source>
        <translation>将七个心形麦克风相加，
它们从天花板朝向房间。</translation>
    </message>
    <message>
        <source>Output of a single cardioid microphone (Y1).</source>
        <translation>单个心形麦克风（Y1）的输出。</translation>
    </message>
    <message>
        <source>Sums all four cardioid microphones to make a
narrower beamformer.</source>
        <translation>将全部四个心形麦克风相加，
形成更窄的波束。</translation>
    </message>
    <message>
        <source>Steers the beamformer toward the dominant
speaker.</source>
        <translation>使波束成形器转向主要
说话人。</translation>
    </message>
    <message>
        <source>Steers the beamformer toward a fixed
azimuth and elevation (degrees, as the
DoA window&apos;s Grid readout gives them).</source>
        <translation>使波束成形器转向固定的
方位角和仰角（单位为度，与
DoA 窗口的 Grid 读数一致）。</translation>
    </message>
    <message>
        <source>Output of the array&apos;s first microphone.</source>
        <translation>阵列第一个麦克风的输出。</translation>
    </message>
    <message>
        <source>Sums all the array&apos;s microphones to make a
narrower beamformer.</source>
        <translation>将阵列的全部麦克风相加，
形成更窄的波束。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple pair, used as
a reference for performance comparison.</source>
        <translation>输出左镜腿麦克风对中经过均衡的
全向麦克风，用作
性能比较的参考。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the left temple pair, showcasing the pure
hardware directionality.</source>
        <translation>输出左镜腿麦克风对中经过均衡的
偶极麦克风，展示纯粹的
硬件指向性。</translation>
    </message>
    <message>
        <source>A beamformer on both temples steered toward the
wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>双侧镜腿上的波束成形器，指向
佩戴者嘴部，以提升用户
语音质量。</translation>
    </message>
    <message>
        <source>A beamformer on the left temple steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>左镜腿上的波束成形器，指向
佩戴者嘴部，以提升用户
语音质量。</translation>
    </message>
    <message>
        <source>A beamformer on the left temple that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>左镜腿上的波束成形器，抑制
用户声音以拾取周围的
环境声。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge and left temple
steered toward the wearer&apos;s mouth to enhance
the user voice quality.</source>
        <translation>鼻梁和左镜腿上的波束成形器，
指向佩戴者嘴部，以提升
用户语音质量。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>鼻梁上的波束成形器，指向
佩戴者嘴部，以提升用户
语音质量。</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>鼻梁上的波束成形器，抑制
用户声音以拾取周围的
环境声。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>左镜腿麦克风对上的固定反语音
波束成形器：抑制佩戴者声音，
拾取周围的环境声。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在左镜腿麦克风对上拾取除佩戴者
以外的一切：带 32 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the nose bridge pair, used as
a reference for performance comparison.</source>
        <translation>输出鼻梁麦克风对中经过均衡的
全向麦克风，用作
性能比较的参考。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the nose bridge pair, showcasing the pure
hardware directionality.</source>
        <translation>输出鼻梁麦克风对中经过均衡的
偶极麦克风，展示纯粹的
硬件指向性。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>鼻梁麦克风对上的固定反语音
波束成形器：抑制佩戴者声音，
拾取周围的环境声。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
nose bridge pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在鼻梁麦克风对上拾取除佩戴者
以外的一切：带 32 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple pair, used
as a reference for performance comparison.</source>
        <translation>输出右镜腿麦克风对中经过均衡的
全向麦克风，用作
性能比较的参考。</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the right temple pair, showcasing the pure
hardware directionality.</source>
        <translation>输出右镜腿麦克风对中经过均衡的
偶极麦克风，展示纯粹的
硬件指向性。</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer on the right
temple&apos;s W/Z pair, steered toward the wearer&apos;s
mouth preserving natural voice quality.</source>
        <translation>右镜腿 W/Z 麦克风对上的固定无失真
波束成形器，指向佩戴者嘴部，
保留自然的语音音质。</translation>
    </message>
    <message>
        <source>A robust adaptive beam on the right temple&apos;s
W/Z pair, blending the speech beam with coherence
gain and stationary noise reduction.</source>
        <translation>右镜腿 W/Z 麦克风对上的稳健自适应波束，
将语音波束与相干增益
和稳态降噪相结合。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>右镜腿麦克风对上的固定反语音
波束成形器：抑制佩戴者声音，
拾取周围的环境声。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在右镜腿麦克风对上拾取除佩戴者
以外的一切：带 11 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在右镜腿麦克风对上拾取除佩戴者
以外的一切：带 32 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>A fixed, front-focused beamformer combining
both temple pairs, aimed ahead of the wearer
rather than at their own voice.</source>
        <translation>结合两侧镜腿麦克风对的固定
前向波束成形器，指向佩戴者前方，
而非佩戴者自己的声音。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple, used as a
reference for performance comparison.</source>
        <translation>输出左镜腿经过均衡的全向
麦克风，用作
性能比较的参考。</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>左镜腿的自适应三麦克风波束
（全向和两个偶极），指向
佩戴者嘴部，不带抑制掩码。</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>左镜腿的自适应三麦克风波束，
带本人语音掩码：抑制佩戴者声音
周围的其他说话人、风声
和背景噪声。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>左镜腿三个麦克风上的固定反语音
波束成形器：抑制佩戴者
声音以拾取环境声。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在左镜腿上拾取除佩戴者以外的
一切：带 11 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在左镜腿上拾取除佩戴者以外的
一切：带 32 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple, used as a
reference for performance comparison.</source>
        <translation>输出右镜腿经过均衡的全向
麦克风，用作
性能比较的参考。</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>右镜腿的自适应三麦克风波束
（全向和两个偶极），指向
佩戴者嘴部，不带抑制掩码。</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>右镜腿的自适应三麦克风波束，
带本人语音掩码：抑制佩戴者声音
周围的其他说话人、风声
和背景噪声。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>右镜腿三个麦克风上的固定反语音
波束成形器：抑制佩戴者
声音以拾取环境声。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在右镜腿上拾取除佩戴者以外的
一切：带 11 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>在右镜腿上拾取除佩戴者以外的
一切：带 32 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on both temples&apos;
W/Z pairs: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>双侧镜腿 W/Z 麦克风对上的固定反语音
波束成形器：抑制佩戴者声音，
拾取周围的环境声。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and left temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>鼻梁和左镜腿麦克风对上的固定反语音
波束成形器：抑制
佩戴者声音以拾取环境声。</translation>
    </message>
    <message>
        <source>A fixed, distortionless four-mic beamformer on
the nose bridge and right temple W/Z pairs,
positioned toward the wearer&apos;s mouth to
preserve natural voice quality.</source>
        <translation>鼻梁和右镜腿 W/Z 麦克风对上的固定
无失真四麦克风波束成形器，
指向佩戴者嘴部，以
保留自然的语音音质。</translation>
    </message>
    <message>
        <source>An enhanced beam using both nose bridge and
right temple W/Z pairs, providing stronger
background-noise suppression.</source>
        <translation>同时使用鼻梁和右镜腿 W/Z 麦克风对的
增强型波束，提供更强的
背景噪声抑制。</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and right temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>鼻梁和右镜腿麦克风对上的固定反语音
波束成形器：抑制
佩戴者声音以拾取环境声。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>从左镜腿麦克风对拾取除佩戴者
以外的一切：带 32 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>从右镜腿麦克风对拾取除佩戴者
以外的一切：带 11 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>从右镜腿麦克风对拾取除佩戴者
以外的一切：带 32 毫秒前瞻的
自适应消除器去除佩戴者声音，
保留其他说话人。</translation>
    </message>
    <message>
        <source>One beamformer for arrays of up to 8 mics,
calibrated once from a 3QUEST take. Learns the
room, the talker and the reverb while it runs;
rejects off-axis talkers with directional mics.</source>
        <translation>适用于最多 8 个麦克风阵列的单一波束成形器，
只需用一次 3QUEST 录音校准。运行中学习
房间、说话人和混响；
使用指向性麦克风抑制离轴说话人。</translation>
    </message>
    <message>
        <source>Shows who is talking instead of audio: the
left output goes to 1 while the wearer
talks, the right one while someone else
does. Both stay at 0 in silence.</source>
        <translation>显示谁在说话而不是输出音频：
佩戴者说话时左输出变为 1，
其他人说话时右输出
变为 1。静音时两者都保持为 0。</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>（未选择算法）</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>模式：</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>设置…</translation>
    </message>
    <message>
        <source>CPU Benchmarks…</source>
        <translation>CPU 基准测试…</translation>
    </message>
    <message>
        <source>Compare this track&apos;s CPU and memory use on every benchmarked platform.</source>
        <translation>比较此音轨在每个已测基准平台上的 CPU 和内存占用。</translation>
    </message>
    <message>
        <source>Acoustic Measurements…</source>
        <translation>声学测量…</translation>
    </message>
    <message>
        <source>Gain dB</source>
        <translation>增益 dB</translation>
    </message>
    <message>
        <source>Boost or cut the processed track in integer dB. Applies to the displayed waveform and playback only -- the exported .wav stays at the unity-normalised level. Default 0 dB = no change.</source>
        <translation>以整数 dB 增强或削减处理后的音轨。仅作用于显示的波形和播放 -- 导出的 .wav 保持单位归一化电平。默认 0 dB = 不变。</translation>
    </message>
    <message>
        <source>Export Track…</source>
        <translation>导出音轨…</translation>
    </message>
    <message>
        <source>Save this track&apos;s output as a .wav next to the source file.</source>
        <translation>将此音轨的输出保存为源文件旁的 .wav。</translation>
    </message>
    <message>
        <source>Track settings — sample rate and plugin parameters.</source>
        <translation>音轨设置 — 采样率和插件参数。</translation>
    </message>
    <message>
        <source>Open the track-settings dialog: the pipeline sample rate, plus the plugin&apos;s parameters when this track runs a plugin. Saving re-creates the plugin instance with the new settings.</source>
        <translation>打开音轨设置对话框：管线采样率，以及此音轨运行插件时的插件参数。保存后会以新设置重新创建插件实例。</translation>
    </message>
    <message>
        <source>Live monitor: route this track&apos;s processed mic audio to the output device in real time — similar to Windows&apos; “Listen to this device”. Only one track at a time; disabled while a recording is in flight.</source>
        <translation>实时监听：将此音轨处理后的麦克风音频实时送到输出设备 — 类似 Windows 的“侦听此设备”。一次仅限一个音轨；录音进行时不可用。</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>延迟</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, sample rate) combination.</source>
        <translation>此（算法，采样率）组合没有可用数据。</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>RAM</source>
        <translation>内存</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, platform, sample rate) combination.</source>
        <translation>此（算法，平台，采样率）组合没有可用数据。</translation>
    </message>
    <message>
        <source>Plot this track&apos;s directivity from the kit&apos;s measured impulse responses, under a sweep or speech.</source>
        <translation>根据套件实测的脉冲响应，绘制此音轨在扫频或语音下的指向性。</translation>
    </message>
    <message>
        <source>(processing…)</source>
        <translation>（处理中…）</translation>
    </message>
    <message>
        <source>(waiting for recording…)</source>
        <translation>（等待录音…）</translation>
    </message>
    <message>
        <source>{n} samples</source>
        <translation>{n} 个采样</translation>
    </message>
    <message>
        <source>Total latency</source>
        <translation>总延迟</translation>
    </message>
    <message>
        <source>Input buffering</source>
        <translation>输入缓冲</translation>
    </message>
    <message>
        <source>Processing</source>
        <translation>处理</translation>
    </message>
    <message>
        <source>Algorithmic</source>
        <translation>算法</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>总计</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of the selected platform.</source>
        <translation>此配置超出所选平台的内存容量。</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on the selected platform.</source>
        <translation>此配置未通过所选平台上的基准测试。</translation>
    </message>
    <message>
        <source>Million Cycles Per Second consumed by this algorithm at the selected sample rate on the selected platform. Lower is better.</source>
        <translation>此算法在所选平台上以所选采样率运行时每秒消耗的百万周期数。越低越好。</translation>
    </message>
    <message>
        <source>Total memory footprint</source>
        <translation>总内存占用</translation>
    </message>
    <message>
        <source>Heap</source>
        <translation>堆</translation>
    </message>
    <message>
        <source>Stack</source>
        <translation>栈</translation>
    </message>
    <message>
        <source>Text (code)</source>
        <translation>代码段（text）</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>数据段</translation>
    </message>
    <message>
        <source>BSS</source>
        <translation>BSS</translation>
    </message>
    <message>
        <source>No polar pattern for this mode: {reason}</source>
        <translation>此模式没有极坐标指向图：{reason}</translation>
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
        <translation>开始实时录音</translation>
    </message>
    <message>
        <source>Input device:</source>
        <translation>输入设备：</translation>
    </message>
    <message>
        <source>Hardware:</source>
        <translation>硬件：</translation>
    </message>
    <message>
        <source>Pre-allocates the recording buffer. Stop is always available before this — the buffer caps the maximum duration.</source>
        <translation>预先分配录音缓冲区。在此之前随时可以停止——缓冲区决定最长时长。</translation>
    </message>
    <message>
        <source>Max duration:</source>
        <translation>最长时长：</translation>
    </message>
    <message>
        <source>Audio captured at 48 kHz. The hardware kit determines the channel count — make sure your input device exposes at least that many input channels.</source>
        <translation>音频以 48 kHz 采集。通道数由硬件套件决定——请确认输入设备至少提供这么多输入通道。</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
</context>
<context>
    <name>TranscriptionWindow</name>
    <message>
        <source>Transcription — {file}</source>
        <translation>转写 — {file}</translation>
    </message>
    <message>
        <source>Reference text</source>
        <translation>参考文本</translation>
    </message>
    <message>
        <source>Optional — paste the script that was read to score each track, with numbers written as words</source>
        <translation>可选 — 粘贴朗读时所用的稿子以给每条音轨评分，数字请写成文字</translation>
    </message>
    <message>
        <source>Show differences</source>
        <translation>显示差异</translation>
    </message>
    <message>
        <source>Metric:</source>
        <translation>指标：</translation>
    </message>
    <message>
        <source>word</source>
        <translation>词</translation>
    </message>
    <message>
        <source>heard but not in the reference</source>
        <translation>听到但参考中没有</translation>
    </message>
    <message>
        <source>in the reference but not heard</source>
        <translation>参考中有但没听到</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>模型：</translation>
    </message>
    <message>
        <source>Models marked with the download icon are fetched from Hugging Face on first use. Switching keeps the transcripts already made with each model.</source>
        <translation>带下载图标的模型会在首次使用时从 Hugging Face 获取。切换模型会保留用每个模型已做好的转写。</translation>
    </message>
    <message>
        <source>Whisper&apos;s models and languages (opens in your browser)</source>
        <translation>Whisper 的模型和语言（在浏览器中打开）</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>语言：</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Could not read the tracks: {error}</source>
        <translation>无法读取音轨：{error}</translation>
    </message>
    <message>
        <source>{error}. Without an internet connection, copy {file} into {folder}</source>
        <translation>{error}。没有网络连接时，请将 {file} 复制到 {folder}</translation>
    </message>
    <message>
        <source>nothing to transcribe</source>
        <translation>没有可转写的内容</translation>
    </message>
    <message>
        <source>press Update to transcribe</source>
        <translation>按“更新”开始转写</translation>
    </message>
    <message>
        <source>{model} only transcribes English; pick a model without .en or distil- for other languages</source>
        <translation>{model} 只转写英语；其他语言请选择不带 .en 或 distil- 的模型</translation>
    </message>
    <message>
        <source>The language spoken in the recording</source>
        <translation>录音中所说的语言</translation>
    </message>
    <message>
        <source>The recording&apos;s transcript has nothing for this section</source>
        <translation>录音的转写文本中没有这一段的内容</translation>
    </message>
    <message>
        <source>Filled in from the recording&apos;s transcript</source>
        <translation>已从录音的转写文本填入</translation>
    </message>
    <message>
        <source>This recording has no tracks to transcribe.</source>
        <translation>此录音没有可转写的音轨。</translation>
    </message>
    <message>
        <source>starting…</source>
        <translation>正在开始…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>loading the speech model…</source>
        <translation>正在加载语音模型…</translation>
    </message>
    <message>
        <source>transcribing {idx}/{total}: {name}</source>
        <translation>正在转写 {idx}/{total}：{name}</translation>
    </message>
    <message>
        <source>transcribing…</source>
        <translation>正在转写…</translation>
    </message>
    <message>
        <source>{done:.0f} s of {total:.0f} s</source>
        <translation>{done:.0f} s / {total:.0f} s</translation>
    </message>
    <message>
        <source>(no speech recognised)</source>
        <translation>（未识别到语音）</translation>
    </message>
    <message>
        <source>{sec} s elapsed</source>
        <translation>已用 {sec} s</translation>
    </message>
    <message>
        <source>WER — word error rate</source>
        <translation>WER — 词错误率</translation>
    </message>
    <message>
        <source>Words substituted, missing or extra, per word of the reference</source>
        <translation>按参考文本的每个词计的替换、缺失或多余的词</translation>
    </message>
    <message>
        <source>CER — character error rate</source>
        <translation>CER — 字符错误率</translation>
    </message>
    <message>
        <source>The same per character, spaces ignored: the one to read for a language written without spaces (Chinese, Japanese, Thai…), and kinder to a near miss</source>
        <translation>同样的计算按字符进行，忽略空格：不用空格书写的语言（中文、日文、泰文…）应看这一项，对差一点的词也更宽容</translation>
    </message>
    <message>
        <source>MER — match error rate</source>
        <translation>MER — 匹配错误率</translation>
    </message>
    <message>
        <source>Errors per aligned word, matches included: like WER, but extra words can&apos;t push it past 100 %</source>
        <translation>按每个对齐词计的错误，包括匹配：类似 WER，但多余的词不会让它超过 100 %</translation>
    </message>
    <message>
        <source>WIL — word information lost</source>
        <translation>WIL — 词信息丢失</translation>
    </message>
    <message>
        <source>One minus (share of the reference&apos;s words matched × share of the transcript&apos;s words matched): missed and extra words weigh alike</source>
        <translation>1 减（参考中匹配上的词所占比例 × 转写中匹配上的词所占比例）：缺失与多余的词权重相同</translation>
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
        <translation>无评分（{reason}）</translation>
    </message>
    <message>
        <source>{sub} substituted · {missing} missing · {extra} extra</source>
        <translation>替换 {sub} · 缺失 {missing} · 多余 {extra}</translation>
    </message>
    <message>
        <source>Could not load the {model} speech model: {file} is not the published one (its SHA-1 differs). Remove that file, then press Update to download the published model.</source>
        <translation>无法加载 {model} 语音模型：{file} 不是发布的文件（其 SHA-1 不同）。请删除该文件，然后按“更新”下载发布的模型。</translation>
    </message>
</context>
<context>
    <name>WaveformPlot</name>
    <message>
        <source>Left click: play from cursor  •  Double click: lock/unlock play-from-here marker  •  Right click / Space: pause  •  Scroll: zoom  •  Drag: pan</source>
        <translation>左键单击：从光标处播放  •  双击：锁定/解锁“从此处播放”标记  •  右键单击 / 空格键：暂停  •  滚动：缩放  •  拖动：平移</translation>
    </message>
</context>
<context>
    <name>_DoaCameraWidget</name>
    <message>
        <source>No tracked source</source>
        <translation>没有跟踪到的声源</translation>
    </message>
    <message>
        <source>No camera</source>
        <translation>无摄像头</translation>
    </message>
</context>
<context>
    <name>_EmptyHintWidget</name>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>将 .wav 或 .flac 文件拖放到此处
或点击“加载录音”</translation>
    </message>
</context>
<context>
    <name>linsparkle</name>
    <message>
        <source>Software Update</source>
        <translation>软件更新</translation>
    </message>
    <message>
        <source>Could not check for updates:
{error}</source>
        <translation>无法检查更新：
{error}</translation>
    </message>
    <message>
        <source>The update feed does not describe a Linux build.</source>
        <translation>更新源未描述 Linux 版本。</translation>
    </message>
    <message>
        <source>You&apos;re up to date! Version {version} is the newest version available.</source>
        <translation>已是最新！版本 {version} 是可用的最新版本。</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}), but this installation cannot be updated in place.
Open the download in your browser instead?</source>
        <translation>版本 {new} 可用（当前为 {old}），但此安装无法原地更新。
改为在浏览器中打开下载？</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}).
Download and install it now?</source>
        <translation>版本 {new} 可用（当前为 {old}）。
立即下载并安装？</translation>
    </message>
    <message>
        <source>Downloading version {new}…</source>
        <translation>正在下载版本 {new}…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The update could not be downloaded:
{error}</source>
        <translation>无法下载更新：
{error}</translation>
    </message>
    <message>
        <source>The downloaded update failed signature verification and was discarded.</source>
        <translation>下载的更新未通过签名验证，已被丢弃。</translation>
    </message>
    <message>
        <source>The update could not be installed:
{error}</source>
        <translation>无法安装更新：
{error}</translation>
    </message>
    <message>
        <source>Version {new} has been installed.
Restart the application now?</source>
        <translation>版本 {new} 已安装。
立即重新启动应用程序？</translation>
    </message>
    <message>
        <source>The new version could not be started:
{error}
It will run on the next launch.</source>
        <translation>无法启动新版本：
{error}
将在下次启动时运行。</translation>
    </message>
</context>
</TS>
