#pragma once

#include <QWidget>

class QLineEdit;

namespace zifran {

// The encryption task window; for now only its source field.
class EncryptWindow : public QWidget {
    Q_OBJECT
public:
    explicit EncryptWindow(QWidget* parent = nullptr);

    QLineEdit* dattext() const { return m_dattext; }

private:
    QLineEdit* m_dattext;
};

} // namespace zifran
