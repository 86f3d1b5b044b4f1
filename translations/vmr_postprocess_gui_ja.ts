<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation type="vanished">{filename} を開けませんでした: {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation type="vanished">読み込みエラー（{name}）: {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation type="vanished">録音エラー（{name}）: {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation type="vanished">{job} の処理中にエラーが発生しました: {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation type="vanished">エクスポートに失敗しました: {error}</translation>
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
</context>
</TS>
