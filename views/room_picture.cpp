/*
 * Renders a Qt 3D scene off screen and returns the frame as an image. The frame graph is built
 * once with the object; each render() call then sets the target size and the camera, and the first
 * call also starts the engine. Frames are captured repeatedly until one has the requested size and
 * shows something besides the background. The scene is only borrowed: it hangs under the graph's
 * own root entity for the object's lifetime and is detached again at the end.
 */
#include "views/room_picture.h"

#include "foundation/error.h"

#include <Qt3DCore/QAspectEngine>
#include <Qt3DCore/QEntity>
#include <Qt3DRender/QCamera>
#include <Qt3DRender/QCameraLens>
#include <Qt3DRender/QCameraSelector>
#include <Qt3DRender/QClearBuffers>
#include <Qt3DRender/QFilterKey>
#include <Qt3DRender/QRenderAspect>
#include <Qt3DRender/QRenderCapture>
#include <Qt3DRender/QRenderSettings>
#include <Qt3DRender/QRenderSurfaceSelector>
#include <Qt3DRender/QRenderTarget>
#include <Qt3DRender/QRenderTargetOutput>
#include <Qt3DRender/QRenderTargetSelector>
#include <Qt3DRender/QTechniqueFilter>
#include <Qt3DRender/QTexture>
#include <Qt3DRender/QViewport>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

#include <memory>

namespace tarkel::views {

namespace {

// Used both to clear the target and to recognise a blank frame, so the two must stay the same
// colour.
const QColor CLEAR_COLOUR(20, 22, 26);
// Together with the wait below this bounds a failing render: 50 tries of up to 1000 ms each, about
// 50 s before render() throws.
constexpr int CAPTURE_TRIES = 50;
constexpr int CAPTURE_WAIT_MS = 1000;  // one frame comes within tens of milliseconds on llvmpipe

QSurfaceFormat core_format() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    return format;
}

// Qt 3D's renderer makes its context from the application's default format, whatever the surface
// asks for; with an old default the materials' shaders fail and only the clear colour shows.
void ensure_core_default_format() {
    const QSurfaceFormat current = QSurfaceFormat::defaultFormat();
    // The version pair compares major first, so 4.1 passes and 3.2 does not. A default that
    // already suffices is left alone, since replacing it affects every context created later in
    // the process.
    if (current.version() >= qMakePair(3, 3) && current.profile() == QSurfaceFormat::CoreProfile &&
        current.depthBufferSize() >= 24)
        return;
    QSurfaceFormat::setDefaultFormat(core_format());
}

// `image` in Format_RGB32.
bool shows_more_than_clear(const QImage& image) {
    // Both sides are 0xffRRGGBB words, here 0xff14161a, so one integer comparison covers the whole
    // pixel; this relies on Format_RGB32 holding 0xff in its top byte.
    const QRgb clear = CLEAR_COLOUR.rgb();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != clear) return true;
    }
    return false;
}

}  // namespace

// Tries to create a throwaway context with the default format; it is gone again on return.
bool gl_available() {
    QOpenGLContext context;
    return context.create();
}

// The frame graph: surface selector → render target (colour and depth textures) → viewport →
// clear → the forward technique filter of Qt 3D's own forward renderer → camera → capture.
struct RoomPicture::Graph {
    // Not owned, but the destructor still uses it, so the scene must outlive this object.
    Qt3DCore::QEntity* scene;
    QOffscreenSurface surface;
    Qt3DCore::QEntity* top = new Qt3DCore::QEntity;  // owned by the engine once it runs
    // Owns the root until start() hands it to the engine; a graph that never starts frees its tree
    // through this pointer. It must be declared after `top`, whose value it takes.
    std::unique_ptr<Qt3DCore::QEntity> top_owner{top};
    Qt3DRender::QRenderSurfaceSelector* surface_selector = nullptr;
    Qt3DRender::QTexture2D* colour = nullptr;
    Qt3DRender::QTexture2D* depth = nullptr;
    Qt3DRender::QCamera* camera = nullptr;
    Qt3DRender::QRenderCapture* capture = nullptr;
    // Null until start() has run, which is how render() knows whether to start it.
    std::unique_ptr<Qt3DCore::QAspectEngine> engine;

    // Each node's parent is the preceding stage, so the nesting itself is the frame graph: moving
    // a node to another parent changes which settings apply to the capture at the end of the
    // chain.
    explicit Graph(Qt3DCore::QEntity* held) : scene(held) {
        auto* settings = new Qt3DRender::QRenderSettings(top);
        surface_selector = new Qt3DRender::QRenderSurfaceSelector;
        surface_selector->setSurface(&surface);
        auto* target_selector = new Qt3DRender::QRenderTargetSelector(surface_selector);
        auto* target = new Qt3DRender::QRenderTarget(target_selector);
        colour = attach(target, Qt3DRender::QRenderTargetOutput::Color0, Qt3DRender::QAbstractTexture::RGBA8_UNorm);
        depth = attach(target, Qt3DRender::QRenderTargetOutput::Depth, Qt3DRender::QAbstractTexture::D24);
        target_selector->setTarget(target);
        auto* viewport = new Qt3DRender::QViewport(target_selector);
        auto* clear = new Qt3DRender::QClearBuffers(viewport);
        clear->setBuffers(Qt3DRender::QClearBuffers::ColorDepthBuffer);
        clear->setClearColor(CLEAR_COLOUR);
        auto* forward = new Qt3DRender::QTechniqueFilter(clear);
        auto* key = new Qt3DRender::QFilterKey(forward);
        // Only material techniques carrying this key and value are drawn; without the match a
        // material contributes nothing to the picture.
        key->setName(QStringLiteral("renderingStyle"));
        key->setValue(QStringLiteral("forward"));
        forward->addMatch(key);
        camera = new Qt3DRender::QCamera(top);
        auto* camera_selector = new Qt3DRender::QCameraSelector(forward);
        camera_selector->setCamera(camera);
        capture = new Qt3DRender::QRenderCapture(camera_selector);
        settings->setActiveFrameGraph(surface_selector);
        // Draws when something changes or a capture is requested, not continuously.
        settings->setRenderPolicy(Qt3DRender::QRenderSettings::OnDemand);
        top->addComponent(settings);
        // As a child of the root the scene is drawn with it, and would also be deleted with it,
        // which is why the destructor detaches it first.
        scene->setParent(top);
    }

    ~Graph() {
        // The scene goes back to its owner before the engine lets go of the tree.
        scene->setParent(static_cast<Qt3DCore::QNode*>(nullptr));
        // Done here, not left to member destruction, so that the engine ends while the surface and
        // the other members still exist.
        engine.reset();
    }

    // The target owns the output and the output owns the texture; the returned pointer is kept
    // only so that render() can resize the texture.
    static Qt3DRender::QTexture2D* attach(Qt3DRender::QRenderTarget* target,
                                          Qt3DRender::QRenderTargetOutput::AttachmentPoint point,
                                          Qt3DRender::QAbstractTexture::TextureFormat format) {
        auto* output = new Qt3DRender::QRenderTargetOutput(target);
        output->setAttachmentPoint(point);
        auto* texture = new Qt3DRender::QTexture2D(output);
        texture->setFormat(format);
        output->setTexture(texture);
        target->addOutput(output);
        return texture;
    }

    // The order matters: the default format must be set before the renderer makes its context, the
    // surface needs its format before create(), and the render aspect is registered before the
    // engine receives the tree. Releasing `top_owner` passes ownership to the engine, while `top`
    // stays usable as a plain pointer.
    void start() {
        ensure_core_default_format();
        surface.setFormat(core_format());
        surface.create();
        engine = std::make_unique<Qt3DCore::QAspectEngine>();
        engine->registerAspect(new Qt3DRender::QRenderAspect);
        engine->setRootEntity(Qt3DCore::QEntityPtr(top_owner.release()));
    }

    // One capture, or a null image when none came within CAPTURE_WAIT_MS.
    QImage capture_once() {
        std::unique_ptr<Qt3DRender::QRenderCaptureReply> reply(capture->requestCapture());
        QEventLoop loop;
        QObject::connect(reply.get(), &Qt3DRender::QRenderCaptureReply::completed, &loop, &QEventLoop::quit);
        // The loop is the timer's context object, so a timeout still pending when this function
        // returns is dropped with the loop.
        QTimer::singleShot(CAPTURE_WAIT_MS, &loop, &QEventLoop::quit);
        // A reply that is already complete would not signal again, and the loop would sit out the
        // full wait. While the loop runs, other queued events of this thread are handled too, so
        // callers must expect re-entry.
        if (!reply->isComplete()) loop.exec();
        return reply->isComplete() ? reply->image() : QImage();
    }
};

RoomPicture::RoomPicture(Qt3DCore::QEntity* scene) : graph_(std::make_unique<Graph>(scene)) {}

// Defined here because destroying the graph pointer needs the complete Graph type.
RoomPicture::~RoomPicture() = default;

QImage RoomPicture::render(const CameraPose& pose, QSize size) {
    if (!gl_available()) throw Error("no OpenGL context for the room picture");
    Graph& g = *graph_;
    g.colour->setSize(size.width(), size.height());
    g.depth->setSize(size.width(), size.height());
    // An off-screen surface has no useful size of its own, so the selector is told the size of the
    // textures.
    g.surface_selector->setExternalRenderTargetSize(size);
    // Geometry nearer than 0.03 or farther than 40 scene units is clipped. The aspect ratio comes
    // from the pose, not from `size`: 800 x 600 needs a pose aspect of 4/3 to look undistorted.
    g.camera->lens()->setPerspectiveProjection(pose.fov_deg, pose.aspect, 0.03f, 40.0f);
    g.camera->setPosition(pose.position);
    g.camera->setViewCenter(pose.view_center);
    g.camera->setUpVector(pose.up);
    // Started only after size and camera are set, so the first frame already uses them.
    if (!g.engine) g.start();
    for (int attempt = 0; attempt < CAPTURE_TRIES; ++attempt) {
        const QImage image = g.capture_once().convertToFormat(QImage::Format_RGB32);
        // Rejects a timed-out capture (a null image), a frame still at an earlier size, and one
        // showing only the background. A view with nothing in it therefore uses up all tries and
        // ends in the error below.
        if (image.size() == size && shows_more_than_clear(image)) return image;
    }
    throw Error("the room picture did not render");
}

}  // namespace tarkel::views
