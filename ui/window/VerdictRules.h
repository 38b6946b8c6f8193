// The rules of the window's verdict: the small dialog that chooses them and
// the settings that remember them between sessions.
#pragma once

#include <QDialog>
#include <array>

#include "text/Verdict.h"

class QCheckBox;
class QComboBox;

// A check box per rule, named and explained as telvarin-report's --fail-on
// takes them, and the profile.
class TVerdictRulesDialog : public QDialog {
    Q_OBJECT
public:
    explicit TVerdictRulesDialog(const Telvarin::TVerdictOptions& options, QWidget* parent = nullptr);
    Telvarin::TVerdictOptions Options() const;
    QCheckBox* RuleBox(Telvarin::TVerdictRule rule) const;
    QComboBox* ProfileChoice() const { return Profile; }

private:
    std::array<QCheckBox*, Telvarin::VerdictRuleCount> Rules{};
    QComboBox* Profile = nullptr;
};

// The rules a user has never chosen: what breaks playback or hides data
// (errors, data not read, field-order and cadence breaks, container
// faults), on DVD's profile.
Telvarin::TVerdictOptions DefaultVerdictOptions();
// The rules last saved, or the default.
Telvarin::TVerdictOptions LoadVerdictOptions();
void SaveVerdictOptions(const Telvarin::TVerdictOptions& options);
