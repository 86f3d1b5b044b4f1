<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
</context>
</TS>
