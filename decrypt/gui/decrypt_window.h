#pragma once

#include <QWidget>

class QLineEdit;

namespace zifran {

// The decryption task window; for now only its source field.
class DecryptWindow : public QWidget {
    Q_OBJECT
public:
    explicit DecryptWindow(QWidget* parent = nullptr);

    QLineEdit* dattext() const { return m_dattext; }

private:
    QLineEdit* m_dattext;
};

} // namespace zifran
