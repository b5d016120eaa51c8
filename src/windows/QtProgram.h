#pragma once

#include <functional>
#include <memory>

#include "flows/AppState.h"
#include "windows/PathPicker.h"
#include "windows/QtUserInterface.h"

namespace kortel {

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm9;

// The running program as the windows see it: the current state, the screen the
// operations talk to, and the nine windows, created hidden in their order (the main
// window first, whose creation starts the startup timer). It redraws the windows'
// controls whenever the state reports a change.
class QtProgram final : public AppStateListener {
public:
    QtProgram();
    ~QtProgram() override;
    QtProgram(const QtProgram&) = delete;
    QtProgram& operator=(const QtProgram&) = delete;

    AppState& State() { return state_; }
    QtUserInterface& Ui() { return ui_; }

    // The folder and file dialogs of the browse buttons; tests put answers of their own.
    PathPicker& Picker() { return *picker_; }
    void SetPathPicker(std::unique_ptr<PathPicker> picker) { picker_ = std::move(picker); }

    TForm1* Form1() const { return form1_.get(); }
    TForm2* Form2() const { return form2_.get(); }
    TForm3* Form3() const { return form3_.get(); }
    TForm4* Form4() const { return form4_.get(); }
    TForm5* Form5() const { return form5_.get(); }
    TForm6* Form6() const { return form6_.get(); }
    TForm7* Form7() const { return form7_.get(); }
    TForm8* Form8() const { return form8_.get(); }
    TForm9* Form9() const { return form9_.get(); }

    // Ends the program at once: a waiting password prompt gives up, every window hides
    // and the event loop ends. Nothing is saved.
    void EndProgram();
    bool Ending() const { return ending_; }

    // Tests replace the end of the event loop with a handler of their own.
    void SetEndProgramHandler(std::function<void()> handler) {
        endProgramHandler_ = std::move(handler);
    }

    void StateChanged(unsigned parts) override;

private:
    AppState state_;
    QtUserInterface ui_;
    std::unique_ptr<PathPicker> picker_ = std::make_unique<QtPathPicker>();
    bool ending_ = false;
    std::function<void()> endProgramHandler_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm6> form6_;
    std::unique_ptr<TForm7> form7_;
    std::unique_ptr<TForm8> form8_;
    std::unique_ptr<TForm9> form9_;
};

} // namespace kortel
