// A library that declares itself a Qt platform plugin of the key "tarkel-test" (its metadata,
// fake_platform_plugin.json) for the tests of the platform plugin lookup. Its class is no platform
// integration, so Qt would never start on it; the lookup only reads the metadata.
#include <QtCore/QObject>
#include <QtCore/QtPlugin>

class FakePlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "fake_platform_plugin.json")
};

#include "fake_platform_plugin.moc"
