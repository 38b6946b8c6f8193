/*
 * Lets the user choose which rules fail a run and under which profile, and keeps that choice in
 * QSettings between sessions. The dialog copies a TVerdictOptions into its widgets when built, and
 * Options() builds a new one from them; nothing in the dialog saves, so storing the result is up
 * to the caller. Loading and saving share the same keys and write rules and the profile by name.
 * The rule's enum value is the index that ties together the check boxes, the meanings and the
 * option flags.
 */
#include "VerdictRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>
#include <string>

namespace {

using Telvarin::TVerdictOptions;
using Telvarin::TVerdictProfile;
using Telvarin::TVerdictRule;

// These strings locate the saved choice. If one is changed, settings stored under the old string
// are no longer found.
const char* const SettingsOrganization = "Telvarin";
const char* const SettingsApplication = "telvarin";
const char* const RulesKey = "verdict/rules";
const char* const ProfileKey = "verdict/profile";

// What each rule counts, beside its name.
constexpr std::array<const char*, Telvarin::VerdictRuleCount> RuleMeanings = {
    "stream errors of a sequence or picture header",
    "glitches, the sequence's own as the profile has them",
    "the stream ends without a sequence_end_code",
    "bytes after the sequence_end_code the run stopped at",
    "field-order breaks: a field shown twice in a row",
    "breaks of the 3:2 pulldown cadence",
    "faults of the program or transport stream",
    "decoded pictures that contradict the flags (checks them quickly)"};

// The order must follow the enum's values: the constructor selects the combo row by the enum's
// number, while Options() turns the row back into a profile through this array.
constexpr std::array<TVerdictProfile, 3> Profiles = {TVerdictProfile::Dvd, TVerdictProfile::Broadcast,
                                                     TVerdictProfile::Any};

// QSettings cannot be copied, so the object has to be built in the return statement itself, where
// C++17 constructs it directly in the caller's variable.
QSettings Settings()
{
    return QSettings(QString::fromLatin1(SettingsOrganization), QString::fromLatin1(SettingsApplication));
}

} // namespace

TVerdictRulesDialog::TVerdictRulesDialog(const TVerdictOptions& options, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Verdict Rules"));
    auto* layout = new QVBoxLayout(this);
    auto* rules = new QGroupBox(QStringLiteral("A run fails on"), this);
    auto* ruleLayout = new QVBoxLayout(rules);
    for (std::size_t rule = 0; rule < Telvarin::VerdictRuleCount; ++rule) {
        const auto name = QString::fromLatin1(Telvarin::VerdictRuleName(static_cast<TVerdictRule>(rule)));
        Rules[rule] = new QCheckBox(name + QStringLiteral(": ") + QString::fromLatin1(RuleMeanings[rule]), rules);
        Rules[rule]->setObjectName(name);
        Rules[rule]->setChecked(options.Rules[rule]);
        ruleLayout->addWidget(Rules[rule]);
    }
    layout->addWidget(rules);
    auto* form = new QFormLayout;
    Profile = new QComboBox(this);
    Profile->setObjectName(QStringLiteral("profile"));
    for (const TVerdictProfile profile : Profiles)
        Profile->addItem(QString::fromLatin1(Telvarin::VerdictProfileName(profile)));
    Profile->setCurrentIndex(static_cast<int>(options.Profile));
    Profile->setToolTip(QStringLiteral("Which sequence-level glitches count: dvd (MP@ML, 4:2:0, DVD frame sizes), "
                                       "broadcast (MP@ML to MP@HL, 4:2:2P) or any (none)"));
    form->addRow(QStringLiteral("Profile:"), Profile);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TVerdictOptions TVerdictRulesDialog::Options() const
{
    TVerdictOptions options;
    for (std::size_t rule = 0; rule < Telvarin::VerdictRuleCount; ++rule)
        options.Rules[rule] = Rules[rule]->isChecked();
    // currentIndex() is -1 when no row is selected; max turns that into 0, so the result is then
    // Dvd, the first entry.
    options.Profile = Profiles[static_cast<std::size_t>(std::max(0, Profile->currentIndex()))];
    return options;
}

QCheckBox* TVerdictRulesDialog::RuleBox(TVerdictRule rule) const
{
    return Rules[static_cast<std::size_t>(rule)];
}

TVerdictOptions DefaultVerdictOptions()
{
    TVerdictOptions options;
    for (const TVerdictRule rule : {TVerdictRule::Errors, TVerdictRule::NotRead, TVerdictRule::FieldOrder,
                                    TVerdictRule::Cadence, TVerdictRule::Container})
        options.Rules[static_cast<std::size_t>(rule)] = true;
    return options;
}

TVerdictOptions LoadVerdictOptions()
{
    QSettings settings = Settings();
    // A missing key means nothing was ever saved, whereas a saved empty list passes this test and
    // leads to no names being read. A stored profile without the rules key is ignored.
    if (!settings.contains(QString::fromLatin1(RulesKey)))
        return DefaultVerdictOptions();
    TVerdictOptions options;
    // Names this version does not know (a later one's) are passed over.
    const QStringList names = settings.value(QString::fromLatin1(RulesKey)).toStringList();
    // Names are parsed one at a time and merged with "or", so one that fails costs only itself: of
    // three names with the second unknown, the first and third still count.
    for (const QString& name : names) {
        std::string error;
        TVerdictOptions one;
        if (Telvarin::ParseVerdictRules(name.toStdString(), one, error))
            for (std::size_t rule = 0; rule < Telvarin::VerdictRuleCount; ++rule)
                options.Rules[rule] = options.Rules[rule] || one.Rules[rule];
    }
    // If the stored name does not parse, the profile keeps the value a new TVerdictOptions has.
    if (const auto profile =
            Telvarin::ParseVerdictProfile(settings.value(QString::fromLatin1(ProfileKey)).toString().toStdString()))
        options.Profile = *profile;
    return options;
}

// Names are stored instead of numbers, so reordering the enum leaves saved choices intact, but
// renaming a rule makes its saved entry unreadable.
void SaveVerdictOptions(const TVerdictOptions& options)
{
    QStringList names;
    for (std::size_t rule = 0; rule < Telvarin::VerdictRuleCount; ++rule)
        if (options.Rules[rule])
            names << QString::fromLatin1(Telvarin::VerdictRuleName(static_cast<TVerdictRule>(rule)));
    QSettings settings = Settings();
    // An empty list is kept as one: no rules is a choice, not "never chosen".
    settings.setValue(QString::fromLatin1(RulesKey), names.isEmpty() ? QVariant(QStringList()) : QVariant(names));
    settings.setValue(QString::fromLatin1(ProfileKey),
                      QString::fromLatin1(Telvarin::VerdictProfileName(options.Profile)));
}
