// The "Sequence Viewer" page: the sampled sequences of a run and their
// pictures, with every parsed field, fault and header byte.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

namespace Telvarin {
struct TSequenceHeader;
class TSampler;
} // namespace Telvarin

class TSequenceViewerPage : public QWidget {
    Q_OBJECT
public:
    explicit TSequenceViewerPage(QWidget* parent = nullptr);
    ~TSequenceViewerPage() override;

    // Before a fresh run: empties the kept sequences and SequenceComboBox
    // (text and items) and restarts the sampler's counters. The picture list,
    // labels and memos are left as they are.
    void ResetResults();
    // After every step: keeps a sample of the sequences the step closed.
    // final is set after the step that ended the stream or threw.
    void CollectSequences(const std::vector<Telvarin::TSequenceHeader>& sequences, bool final);
    // True once a sequence has been kept in this run.
    bool HasKeptSequences() const;

    // Keeps a copy of one sequence under the given letter ('A', 'E', ...).
    void KeepSequence(const Telvarin::TSequenceHeader& sequence, char letter);
    // The kept copies; item k of SequenceComboBox shows element k.
    const std::vector<Telvarin::TSequenceHeader>& KeptSequences() const;
    // The sampler's counters, as they stand.
    const Telvarin::TSampler& Sampler() const;

    // Handlers of the two lists; also run when a sequence is kept.
    void SequenceComboBoxChange();
    void PictureComboBoxChange();
    void ClearSequenceView();
    void ClearPictureView();

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};
