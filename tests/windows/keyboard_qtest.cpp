#include <map>
#include <set>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

#include "QtTestSupport.h"
#include "settings/SettingsFiles.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/Unit4.h"
#include "windows/Unit5.h"
#include "windows/Unit6.h"
#include "windows/Unit7.h"
#include "windows/Unit8.h"
#include "windows/Unit9.h"

using namespace kortel;
using namespace kortel::test;

namespace {

// The Alt letter of a caption, upper-cased; a null character when it has none.
QChar Letter(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toUpper();
    }
    return QChar();
}

bool IsCyrillic(QChar c) {
    return c.script() == QChar::Script_Cyrillic;
}

// Which letters are live together: a page of a tab widget has its own, besides those of the
// tab titles and the rest of the window, which are live on every page.
QWidget* LetterScope(QWidget* control, QWidget* window) {
    for (QWidget* w = control; w && w != window; w = w->parentWidget())
        if (qobject_cast<QStackedWidget*>(w->parentWidget()) &&
            qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()))
            return w;
    return window;
}

// Checks that every button, check box, labelled box and tab of a window has a letter of its
// own, Russian where the caption is; reports what is wrong.
QStringList LetterFaults(QWidget* window) {
    QStringList faults;
    std::map<QWidget*, std::map<QChar, QString>> taken;
    const auto take = [&](QWidget* control, const QString& caption) {
        const QChar letter = Letter(caption);
        const bool russianCaption =
            std::any_of(caption.begin(), caption.end(), [](QChar c) { return IsCyrillic(c); });
        if (letter.isNull()) {
            faults << "no letter: " + caption;
            return;
        }
        if (russianCaption && !IsCyrillic(letter))
            faults << "not a Russian letter: " + caption;
        auto& scope = taken[LetterScope(control, window)];
        if (scope.count(letter))
            faults << "same letter: " + caption + " / " + scope[letter];
        scope[letter] = caption;
    };
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        const bool captioned =
            qobject_cast<QPushButton*>(button) || qobject_cast<QCheckBox*>(button);
        if (captioned && button->text() != "OK")
            take(button, button->text());
    }
    std::set<QWidget*> labelled;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy()) {
            take(label, label->text());
            labelled.insert(label->buddy());
        }
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        if (!Letter(group->title()).isNull()) {
            take(group, group->title());
            for (QWidget* inside : group->findChildren<QWidget*>())
                labelled.insert(inside);
        }
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            take(window, tabs->tabText(i));
    // A page's letters are live together with the tab titles and the rest of the window.
    const std::map<QChar, QString> shared = taken[window];
    for (const auto& [scope, letters] : taken)
        if (scope != window)
            for (const auto& [letter, caption] : letters)
                if (shared.count(letter))
                    faults << "same letter: " + caption + " / " + shared.at(letter);
    // Every text box and editable box is reached by a letter of its label.
    for (QWidget* box : window->findChildren<QWidget*>()) {
        const auto* combo = qobject_cast<QComboBox*>(box);
        const bool isBox =
            (qobject_cast<QLineEdit*>(box) && !qobject_cast<QComboBox*>(box->parentWidget())) ||
            (combo && combo->isEditable());
        if (isBox && !labelled.count(box))
            faults << "no label letter: " + box->objectName();
    }
    return faults;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void everyWindowHasItsLettersEnterAndEsc();
    void theMenuBarTheListMenusAndTheCommandKeys();
    void theLoginWindowTakesNoKeysWhileThePromptWaits();
};

void KeyboardTest::everyWindowHasItsLettersEnterAndEsc() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    QtProgram& p = *run.program;
    MessageBoxAnswerer boxes;

    // The window, the button Enter presses there (none: Enter does nothing of its own).
    struct Row {
        QWidget* window;
        QPushButton* enter;
    };
    const QList<Row> rows = {{p.Form1(), nullptr},
                             {p.Form2(), p.Form2()->Button3},
                             {p.Form4(), p.Form4()->Button1},
                             {p.Form5(), p.Form5()->Button1},
                             {p.Form7(), p.Form7()->Button1},
                             {p.Form8(), p.Form8()->Button1},
                             {p.Form9(), p.Form9()->Button1},
                             {p.Form3(), p.Form3()->Button1}};
    for (const Row& row : rows) {
        const QString name = row.window->objectName();
        const QStringList faults = LetterFaults(row.window);
        QVERIFY2(faults.isEmpty(), qPrintable(name + ": " + faults.join("; ")));
        if (!row.enter)
            continue;
        row.window->show();
        QSignalSpy pressed(row.enter, &QAbstractButton::clicked);
        // Enter where the keyboard is when the window opens, or in its first box.
        QWidget* at = row.window->focusWidget() ? row.window->focusWidget() : row.window;
        if (auto* edit = row.window->findChild<QLineEdit*>())
            if (edit->isVisible() && !qobject_cast<QComboBox*>(edit->parentWidget()))
                at = edit;
        QTest::keyClick(at, Qt::Key_Return);
        QVERIFY2(pressed.count() == 1, qPrintable(name));
        if (row.window == p.Form3())
            continue; // closing the login window ends the program
        row.window->show();
        QTest::keyClick(row.window->focusWidget() ? row.window->focusWidget() : row.window,
                        Qt::Key_Escape);
        QVERIFY2(!row.window->isVisible(), qPrintable(name));
    }

    // The menus of the main window: every item and title has its letter, one per menu.
    TForm1* main = p.Form1();
    for (QMenu* menu : main->findChildren<QMenu*>()) {
        std::set<QChar> letters;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator() || item->text().isEmpty())
                continue;
            const QChar letter = Letter(item->text());
            QVERIFY2(IsCyrillic(letter), qPrintable(item->text()));
            QVERIFY2(letters.insert(letter).second, qPrintable(item->text()));
        }
    }
    std::set<QChar> titles;
    for (QAction* item : main->MainMenu1->actions())
        QVERIFY2(titles.insert(Letter(item->text())).second, qPrintable(item->text()));
    QVERIFY(titles.insert(Letter(main->N3->title())).second);
    QCOMPARE(titles.size(), size_t(4));
}

void KeyboardTest::theMenuBarTheListMenusAndTheCommandKeys() {
    RunningProgram run;
    QVERIFY(run.LogIn());
    QtProgram& p = *run.program;
    TForm1* main = p.Form1();
    QApplication::setActiveWindow(main);
    QVERIFY(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main->Button2, Qt::Key_F10);
    QCOMPARE(main->MainMenu1->activeAction(), main->N1);
    QVERIFY(main->MainMenu1->hasFocus());
    QTest::keyClick(main->MainMenu1, Qt::Key_Escape);

    // Save and Synchronize carry their keys, which the menu shows beside them.
    QCOMPARE(main->SaveItem->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(main->SynchronizeItem->shortcut(), QKeySequence(Qt::Key_F5));
    QVERIFY(main->N2->actions().contains(main->SaveItem));
    QVERIFY(main->N2->actions().contains(main->FullSaveItem));
    QSet<QChar> menuLetters;
    for (const QAction* action : main->N2->actions()) {
        const qsizetype amp = action->text().indexOf('&');
        if (amp < 0)
            continue;
        const QChar letter = action->text().at(amp + 1).toLower();
        QVERIFY2(!menuLetters.contains(letter), qPrintable(action->text()));
        menuLetters.insert(letter);
    }
    QSignalSpy saved(main->Button2, &QAbstractButton::clicked);
    MessageBoxAnswerer boxes;
    main->SaveItem->trigger();
    QCOMPARE(saved.count(), 1);

    // The lists of the settings window: Shift+F10 opens their menu, and each command of
    // the menu is a button beside the list too.
    TForm2* settings = p.Form2();
    main->N1->trigger();
    QApplication::setActiveWindow(settings);
    QVERIFY(QTest::qWaitForWindowActive(settings));
    for (QListWidget* list : {settings->ListBox2, settings->ListBox1}) {
        auto* menu = list->findChild<QMenu*>();
        QVERIFY(menu);
        settings->PageControl1->setCurrentIndex(list == settings->ListBox2 ? 0 : 2);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
        for (QAction* item : menu->actions()) {
            bool shown = false;
            for (QPushButton* button : list->parentWidget()->findChildren<QPushButton*>())
                shown = shown || (button->text() == item->text() && button->isVisibleTo(settings));
            QVERIFY2(shown, qPrintable(item->text()));
        }
    }
    // Reopened, the new-configuration window starts in its name box.
    p.Form7()->Edit2->setFocus();
    main->N7->trigger();
    QTRY_VERIFY(p.Form7()->Edit1->hasFocus());
}

void KeyboardTest::theLoginWindowTakesNoKeysWhileThePromptWaits() {
    RunningProgram run;
    QVERIFY(run.WaitForLogin());
    QtProgram& p = *run.program;
    WriteUserFile(kFixtureWorkspace, {SetUserPassword({"Мария", ""}, "тайна")});
    TForm3* login = p.Form3();
    login->ComboBox1->lineEdit()->selectAll();
    TypeText(login->ComboBox1->lineEdit(), "Мария");

    // Enter in the user box logs in; the password typed while the prompt waits goes to
    // the prompt, never into the user box.
    QString nameWhilePrompt;
    WhenReady([&] { return p.Form6()->isVisible(); },
              [&] {
                  TypeText(login->ComboBox1->lineEdit(), "тайна");
                  nameWhilePrompt = login->ComboBox1->currentText();
                  QVERIFY(p.Form6()->isModal());
                  TypeText(p.Form6()->Edit1, "тайна");
                  QTest::keyClick(p.Form6()->Edit1, Qt::Key_Return);
              });
    QTest::keyClick(login->ComboBox1, Qt::Key_Return);
    QTRY_VERIFY(p.Form1()->isVisible());
    QCOMPARE(nameWhilePrompt, QString("Мария"));
    QCOMPARE(QString::fromStdString(p.State().session.UserName), QString("Мария"));
    QVERIFY(login->isEnabled());
}

KORTEL_QTEST_MAIN(KeyboardTest)
#include "keyboard_qtest.moc"
