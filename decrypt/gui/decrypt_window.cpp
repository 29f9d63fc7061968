#include "decrypt/gui/decrypt_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zifran {

DecryptWindow::DecryptWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("decrypt"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Datei zum Entschlüsseln:"), this);
    m_dattext = new QLineEdit(this);
    m_dattext->setObjectName(QStringLiteral("dattext"));
    m_dattext->setAccessibleName(label->text());
    label->setBuddy(m_dattext);
    layout->addWidget(label);
    layout->addWidget(m_dattext);
}

} // namespace zifran
