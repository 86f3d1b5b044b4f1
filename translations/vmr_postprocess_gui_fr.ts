<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation type="vanished">Impossible d’ouvrir {filename} : {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation type="vanished">Erreur de chargement ({name}) : {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation type="vanished">Erreur d’enregistrement ({name}) : {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation type="vanished">Erreur lors du traitement de {job} : {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation type="vanished">Échec de l’exportation : {error}</translation>
    </message>
    <message>
        <source>Velmora Tarkel Interface v{version}</source>
        <translation>Velmora Tarkel Interface v{version}</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>Spectrogramme</translation>
    </message>
    <message>
        <source>Toggle spectrogram view (log frequency, 40 Hz – Nyquist)</source>
        <translation>Afficher ou masquer le spectrogramme (fréquence logarithmique, 40 Hz – Nyquist)</translation>
    </message>
    <message>
        <source>Automatic &amp;Normalization</source>
        <translation>&amp;Normalisation automatique</translation>
    </message>
</context>
</TS>
