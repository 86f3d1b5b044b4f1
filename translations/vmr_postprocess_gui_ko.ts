<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation type="vanished">{filename}을(를) 열지 못했습니다: {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation type="vanished">불러오기 오류({name}): {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation type="vanished">녹음 오류({name}): {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation type="vanished">{job} 처리 중 오류: {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation type="vanished">내보내기 실패: {error}</translation>
    </message>
    <message>
        <source>Velmora Tarkel Interface v{version}</source>
        <translation>Velmora Tarkel Interface v{version}</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>스펙트로그램</translation>
    </message>
    <message>
        <source>Toggle spectrogram view (log frequency, 40 Hz – Nyquist)</source>
        <translation>스펙트로그램 보기 전환 (로그 주파수, 40 Hz – 나이퀴스트 주파수)</translation>
    </message>
    <message>
        <source>Automatic &amp;Normalization</source>
        <translation>자동 정규화(&amp;N)</translation>
    </message>
</context>
</TS>
