/*
 * Builds the nine windows, passes state changes on to those that show state, and ends the program.
 * The windows get a reference to this object while it is still being constructed, so their
 * constructors can rely only on members made before them.
 */
#include "windows/QtProgram.h"

#include <QApplication>
#include <QIcon>

#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/Unit4.h"
#include "windows/Unit5.h"
#include "windows/Unit6.h"
#include "windows/Unit7.h"
#include "windows/Unit8.h"
#include "windows/Unit9.h"

// The resources live in a static library; they must be registered by hand.
static void InitProgramResources() {
    // The macro declares a function and so cannot be used inside a namespace; this helper
    // therefore stands outside kortel.
    Q_INIT_RESOURCE(kortel);
}

namespace kortel {

QtProgram::QtProgram() : ui_(*this) {
    InitProgramResources();
    QApplication::setWindowIcon(QIcon(":/kortel.png"));
    form1_ = std::make_unique<TForm1>(*this);
    form2_ = std::make_unique<TForm2>(*this);
    form3_ = std::make_unique<TForm3>(*this);
    form4_ = std::make_unique<TForm4>(*this);
    form5_ = std::make_unique<TForm5>(*this);
    form6_ = std::make_unique<TForm6>(*this);
    form7_ = std::make_unique<TForm7>(*this);
    form8_ = std::make_unique<TForm8>(*this);
    form9_ = std::make_unique<TForm9>(*this);
    // Attached once all windows exist; the call below then draws the whole state for the first
    // time.
    state_.listener = this;
    StateChanged(kAllParts);
}

QtProgram::~QtProgram() {
    // Detached before the members are destroyed, so a late change cannot reach windows that are
    // already gone.
    state_.listener = nullptr;
}

void QtProgram::StateChanged(unsigned parts) {
    // The null checks let a call pass over windows that are not built yet.
    if (form1_)
        form1_->Refresh(parts);
    if (form2_)
        form2_->Refresh(parts);
    if (form3_)
        form3_->Refresh(parts);
    if (form8_)
        form8_->Refresh(parts);
    if (form9_)
        form9_->Refresh(parts);
}

void QtProgram::EndProgram() {
    if (ending_)
        return;
    // Set before anything else, so a nested call from the steps below returns at once.
    ending_ = true;
    form6_->Cancel();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    if (endProgramHandler_)
        endProgramHandler_();
    else
        QCoreApplication::exit(0);
}

} // namespace kortel
