<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hi">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation type="vanished">{filename} नहीं खोली जा सकी: {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation type="vanished">लोड त्रुटि ({name}): {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation type="vanished">रिकॉर्डिंग त्रुटि ({name}): {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation type="vanished">{job} संसाधित करने में त्रुटि: {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation type="vanished">निर्यात विफल: {error}</translation>
    </message>
    <message>
        <source>Velmora Tarkel Interface v{version}</source>
        <translation>Velmora Tarkel Interface v{version}</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>स्पेक्ट्रोग्राम</translation>
    </message>
    <message>
        <source>Toggle spectrogram view (log frequency, 40 Hz – Nyquist)</source>
        <translation>स्पेक्ट्रोग्राम दृश्य टॉगल करें (लघुगणकीय आवृत्ति, 40 Hz – नाइक्विस्ट)</translation>
    </message>
    <message>
        <source>Automatic &amp;Normalization</source>
        <translation>स्वचालित सामान्यीकरण (&amp;N)</translation>
    </message>
</context>
</TS>
