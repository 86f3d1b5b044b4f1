// Linked with the whole of tarkel_gui and tarkel_views: by the time main runs every static
// initialiser of both has run. It must have made no application and printed nothing.
#include <QtCore/QCoreApplication>

#include <cstdio>

int main() {
    if (QCoreApplication::instance() != nullptr) {
        std::puts("a static initialiser made the application");
        return 1;
    }
    std::puts("no application, no message");
    return 0;
}
