"""The changes tests/desktops/kwin-screenshot.sh makes to KWin's screenshot sources (in the
current folder) so that they work with QPainter compositing. FORM: effect (KWin 6.3) or
plugin (KWin 6.7). Each change must find its place exactly once, or nothing is built."""
import sys


def change(path, old, new):
    with open(path) as f:
        text = f.read()
    if text.count(old) != 1:
        raise SystemExit(f"kwin-screenshot-patch.py: {path} has no single '{old.strip()[:60]}' to change")
    with open(path, "w") as f:
        f.write(text.replace(old, new))


def effect():
    # The support check admits QPainter compositing.
    change("screenshot.cpp", "    return effects->isOpenGLCompositing();\n",
           "    return effects->isOpenGLCompositing() || effects->compositingType() == QPainterCompositing;\n")
    # A screen (or area) from QPainter's render target: its image, in the output's pixels, in
    # the format the OpenGL path gives (ARGB32).
    change("screenshot.cpp",
           "        convertFromGLImage(image, nativeSize.width(), nativeSize.height(), renderTarget.transform());\n    }\n\n"
           "    image.setDevicePixelRatio(devicePixelRatio);\n",
           "        convertFromGLImage(image, nativeSize.width(), nativeSize.height(), renderTarget.transform());\n"
           "    } else if (const QImage *source = renderTarget.image()) {\n"
           "        image = source->copy(viewport.mapToRenderTarget(geometry)).convertToFormat(QImage::Format_ARGB32);\n"
           "    }\n\n    image.setDevicePixelRatio(devicePixelRatio);\n")


QPAINTER_SHOT = """\
static std::optional<QImage> takeQPainterScreenShot(LogicalOutput *output, const RectF &area, qreal scale, const QSize &nativeSize,
                                                    ScreenShotFlags flags, std::optional<pid_t> pidToHide)
{
    QImage snapshot(nativeSize, QImage::Format_RGB32);
    snapshot.fill(Qt::black);
    ScreenshotLayer layer(output, &snapshot);
    if (!layer.preparePresentationTest()) {
        return std::nullopt;
    }
    const auto beginInfo = layer.beginFrame();
    if (!beginInfo) {
        return std::nullopt;
    }
    SceneView sceneView(kwinApp()->scene(), output, nullptr, &layer);
    std::unique_ptr<ItemTreeView> cursorView;
    if (!(flags & ScreenShotIncludeCursor)) {
        cursorView = std::make_unique<ItemTreeView>(&sceneView, kwinApp()->scene()->cursorItem(), workspace()->outputs().front(), nullptr, nullptr);
        cursorView->setExclusive(true);
    }
    sceneView.addWindowFilter([pidToHide](Window *window) {
        return shouldFilterWindowFromCapture(window, pidToHide);
    });
    const Rect fullDamage = Rect(QPoint(), nativeSize);
    sceneView.setViewport(area);
    sceneView.setScale(scale);
    sceneView.prePaint();
    sceneView.paint(beginInfo->renderTarget, QPoint(), fullDamage);
    sceneView.postPaint();
    if (!layer.endFrame(fullDamage, fullDamage, nullptr)) {
        return std::nullopt;
    }
    snapshot = snapshot.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    snapshot.setDevicePixelRatio(scale);
    return snapshot;
}

"""


def plugin():
    # The plugin's output layer renders into an image as well as into a texture.
    change("screenshotlayer.h", '#include "core/outputlayer.h"\n', '#include "core/outputlayer.h"\n\n#include <QImage>\n')
    change("screenshotlayer.h", "    explicit ScreenshotLayer(LogicalOutput *output, GLFramebuffer *buffer);\n",
           "    explicit ScreenshotLayer(LogicalOutput *output, GLFramebuffer *buffer);\n"
           "    explicit ScreenshotLayer(LogicalOutput *output, QImage *image);\n")
    change("screenshotlayer.h", "    GLFramebuffer *const m_buffer;\n",
           "    GLFramebuffer *const m_buffer;\n    QImage *const m_image = nullptr;\n")
    change("screenshotlayer.cpp", "    , m_buffer(buffer)\n{\n}\n",
           "    , m_buffer(buffer)\n{\n}\n\n"
           "ScreenshotLayer::ScreenshotLayer(LogicalOutput *output, QImage *image)\n"
           "    : OutputLayer(output->backendOutput(), OutputLayerType::Primary)\n"
           "    , m_buffer(nullptr)\n    , m_image(image)\n{\n}\n")
    change("screenshotlayer.cpp", "        .renderTarget = RenderTarget(m_buffer),\n",
           "        .renderTarget = m_image ? RenderTarget(m_image) : RenderTarget(m_buffer),\n")
    # With QPainter compositing, a screen or an area is drawn by the scene view, as the
    # OpenGL path draws it, into an image of the kind KWin's QPainter outputs are (RGB32: the
    # alpha of the windows' XRGB buffers is not read), then given in the OpenGL path's format.
    change("screenshot.cpp", "ScreenShotManager::ScreenShotManager()\n",
           QPAINTER_SHOT + "ScreenShotManager::ScreenShotManager()\n")
    screen = ("std::optional<QImage> ScreenShotManager::takeScreenShot(LogicalOutput *screen, ScreenShotFlags flags,"
              " std::optional<pid_t> pidToHide)\n{\n")
    change("screenshot.cpp", screen, screen +
           "    if (Compositor::self()->backend()->compositingType() == QPainterCompositing) {\n"
           "        const qreal scale = (flags & ScreenShotNativeResolution) ? screen->scale() : 1.0;\n"
           "        return takeQPainterScreenShot(screen, screen->geometryF(), scale,"
           " (screen->geometryF().size() * scale).toSize(), flags, pidToHide);\n"
           "    }\n")
    area = ("std::optional<QImage> ScreenShotManager::takeScreenShot(const Rect &area, ScreenShotFlags flags,"
            " std::optional<pid_t> pidToHide)\n{\n")
    change("screenshot.cpp", area, area +
           "    if (Compositor::self()->backend()->compositingType() == QPainterCompositing) {\n"
           "        qreal scale = 1.0;\n"
           "        if (flags & ScreenShotNativeResolution) {\n"
           "            for (LogicalOutput *output : workspace()->outputs()) {\n"
           "                scale = std::max(scale, output->scale());\n"
           "            }\n"
           "        }\n"
           "        return takeQPainterScreenShot(workspace()->outputs().front(), area, scale,"
           " area.size() * scale, flags, pidToHide);\n"
           "    }\n")


if __name__ == "__main__":
    {"effect": effect, "plugin": plugin}[sys.argv[1]]()
