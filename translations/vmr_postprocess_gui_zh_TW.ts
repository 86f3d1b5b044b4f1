<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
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
</context>
</TS>
