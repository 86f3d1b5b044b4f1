<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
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
</context>
</TS>
