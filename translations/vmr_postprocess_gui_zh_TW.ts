<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation type="vanished">無法開啟 {filename}：{error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation type="vanished">載入錯誤（{name}）：{msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation type="vanished">錄音錯誤（{name}）：{msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation type="vanished">處理 {job} 時發生錯誤：{msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation type="vanished">匯出失敗：{error}</translation>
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
</context>
</TS>
