// Drives the main window as a user would: files through the replaced open
// dialog, clicks on its buttons, and reads of its controls.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FakeDialogs.h"
#include "MainForm.h"
#include "StreamBuilder.h"

class TWindowDriver {
public:
    TFakeDialogs Dialogs;
    TMainForm Form{&Dialogs};

    TWindowDriver();

    template <typename T> T* Control(const char* name) const { return Form.findChild<T*>(QString::fromLatin1(name)); }
    QPushButton* Button(const char* name) const { return Control<QPushButton>(name); }
    QLabel* Label(const char* name) const { return Control<QLabel>(name); }
    QListWidget* List() const { return Control<QListWidget>("FileListBox"); }
    QTabWidget* Pages() const { return Control<QTabWidget>("PageControl"); }
    QString Text(const char* labelName) const { return Label(labelName)->text(); }
    QString Status() const { return Text("ControlFileLabel"); }
    QStringList MemoLines(const char* memoName) const;
    bool TabVisible(const char* pageName) const;

    // Add through the dialog: the chosen files, then the answer to the
    // "Multiple Add" question when exactly one file was chosen.
    void Add(const QStringList& chosen, bool addFolder = false);
    void Add(const std::vector<std::string>& chosen);
    void Click(const char* buttonName);
    void SelectRow(int row);
    int SelectedRow() const;

    // Clicks Start; the call returns when the run loop has stopped, paused
    // or failed. whileRunning runs at every message pass of the loop until
    // it returns true.
    void Start(std::function<bool()> whileRunning = {});
};

// count sequences of an I and a P frame picture each (720x480, 4:3, 29.97
// fps, interlaced), ended by a sequence_end_code when withEnd.
Telvarin::Builder::StreamBuilder Sequences(int count, bool withEnd = true);

QStringList ToQStrings(const std::vector<std::string>& paths);

// text is prefix + an elapsed time ("12.034 seconds") + suffix.
bool HasShape(const QString& text, const QString& prefix, const QString& suffix);
