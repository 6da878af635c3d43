/*
 * Sends a new delta to the meter at the fixed address 255, object 2. The button handler refuses an
 * empty edit with a plain box and puts the focus back, then shows a conversion error for text that
 * is not an integer. It then identifies the meter, pauses, writes the value and reports the result
 * in a plain box.
 */
#include "ui/dialogs/Alteradelta.h"

#include "codecs/Geral.h"
#include "codecs/NumberText.h"
#include "meter/MeterSteps.h"
#include "protocol/Wn2.h"
#include "ui/services/ConversionError.h"
#include "ui/services/UiServices.h"

#include <array>

TFormAlteraDelta* FormAlteraDelta = nullptr;

namespace {

constexpr int DeltaAddress = 255;
constexpr int DeltaObject = 2;

// A box with no title and no icon.
void ShowPlainBox(const QString& text)
{
    ShowMessageBox(text, QString(), BoxIcon::NoIcon);
}

}  // namespace

TFormAlteraDelta::TFormAlteraDelta(QWidget* parent)
    : TDialogForm(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    // The delta edit has no key handler: Enter there must press nothing.
    EnterPressesFocusedButton(this);
    connect(ButtonAlterar, &QPushButton::clicked, this, &TFormAlteraDelta::ButtonAlterarClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormAlteraDelta::ButtonCancelClick);
    FormCreate();
}

void TFormAlteraDelta::FormCreate()
{
    CentreOnScreen(this);
}

void TFormAlteraDelta::FormShow()
{
    EditNewDelta->setFocus();
}

void TFormAlteraDelta::ButtonAlterarClick()
{
    const QString text = EditNewDelta->text();
    if (text.isEmpty()) {
        ShowPlainBox("Informe o Novo Delta do dispositivo");
        EditNewDelta->setFocus();
        return;
    }
    int delta = 0;
    // Unlike the empty case, the focus is not put back into the edit here.
    if (!TextToInt(text, delta)) {
        ShowIntegerConversionError(text);
        return;
    }
    // An unconfirmed identify only beeps: the write is still sent.
    if (!Identify(DeltaAddress).confirmed())
        Beep();
    Pause(50);
    std::array<uint8_t, N2WriteReplyLength> reply{};
    // Only the low 16 bits travel: -1 goes out as 65535, 70000 as 4464.
    if (N2WriteValue(DeltaAddress, DeltaObject, static_cast<uint16_t>(delta), reply) <= 0) {
        // Any result of zero or less counts as failed, with a beep and then the error box.
        Beep();
        ShowPlainBox("Erro de comunicação !");
        return;
    }
    ShowPlainBox("Comando enviado para o dispositivo !");
}

void TFormAlteraDelta::ButtonCancelClick()
{
    reject();
}
