<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hi">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation>{filename} नहीं खोली जा सकी: {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation>लोड त्रुटि ({name}): {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation>रिकॉर्डिंग त्रुटि ({name}): {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation>{job} संसाधित करने में त्रुटि: {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation>निर्यात विफल: {error}</translation>
    </message>
</context>
</TS>
