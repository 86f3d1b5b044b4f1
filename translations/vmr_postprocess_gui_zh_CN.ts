<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation type="vanished">无法打开 {filename}：{error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation type="vanished">加载错误（{name}）：{msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation type="vanished">录音错误（{name}）：{msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation type="vanished">处理 {job} 时出错：{msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation type="vanished">导出失败：{error}</translation>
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
</context>
</TS>
