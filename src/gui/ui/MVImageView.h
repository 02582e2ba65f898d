#pragma once

#include <QImage>
#include <QWidget>

namespace kelvara {

// An image for the cells of a table row: drawn proportionally into the
// view's bounds, reduced but never enlarged, and as a white silhouette
// while its row is selected or is the target of a drop, so that it reads on
// the selection colour. The row (its cell widget or delegate) tells the view
// its background style; drops fall through to the table. Main thread only.
class MVImageView : public QWidget
{
    Q_OBJECT

public:
    // The background styles a row gives its cells.
    enum BackgroundStyle { Normal = 0, Emphasized = 1, Raised = 2, Lowered = 3 };

    explicit MVImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    // `name` is the image's application name (silhouettes of named images
    // are cached); empty for none.
    void setImage(const QImage &image, const QString &name = QString());

    int backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(int style);
    bool isDropTarget() const { return m_dropTarget; }
    void setDropTarget(bool dropTarget);

    // Whether the image is drawn as the white silhouette.
    bool drawsSilhouette() const { return m_backgroundStyle != Normal || m_dropTarget; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QString m_imageName;
    int m_backgroundStyle = Normal;
    bool m_dropTarget = false;
};

} // namespace kelvara
