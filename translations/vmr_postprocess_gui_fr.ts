<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation>Impossible d’ouvrir {filename} : {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation>Erreur de chargement ({name}) : {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation>Erreur d’enregistrement ({name}) : {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation>Erreur lors du traitement de {job} : {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation>Échec de l’exportation : {error}</translation>
    </message>
</context>
</TS>
