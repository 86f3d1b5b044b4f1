// Asks for a room picture in an offscreen application without a display to reach, and prints what
// gl_available() says and the error the picture gives (a picture that waited for frames that never
// come would hang instead).
#include "views/room_picture.h"

#include <Qt3DCore/QEntity>
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    std::printf("gl_available: %s\n", tarkel::views::gl_available() ? "true" : "false");
    Qt3DCore::QEntity scene;
    try {
        tarkel::views::RoomPicture picture(&scene);
        (void)picture.render({.position = {0, 1, 0}, .view_center = {0, 1, 1}}, QSize(64, 36));
        std::puts("rendered");
    } catch (const std::exception& error) {
        std::puts(error.what());
    }
    return 0;
}
