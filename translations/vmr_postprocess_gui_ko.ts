<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation>{filename}을(를) 열지 못했습니다: {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation>불러오기 오류({name}): {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation>녹음 오류({name}): {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation>{job} 처리 중 오류: {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation>내보내기 실패: {error}</translation>
    </message>
</context>
</TS>
