#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <deque>
#include <functional>
#include <vector>

namespace tarnwell
{
/** One parameter's normalised value before and after an edit. */
struct ParameterChange
{
    int parameterIndex = -1;
    float before = 0.0f;
    float after = 0.0f;
};

/** One user action as the history keeps it: what it is called and what it changed. */
struct EditStep
{
    juce::String name;
    std::vector<ParameterChange> changes;
    juce::String mergeKey;
    double lastEditMs = 0.0;
    /** Called after the step's values were set back (true) or again (false). */
    std::function<void (bool undone)> afterUndoOrRedo;
};

/** The undo and redo history of the user's edits (message thread only).

    Only program code begins and ends parameter gestures: a host automates, restores a state or
    moves its own generic controls without one. So the history records what happens between a
    parameter's gesture begin and end, and leaves every change the host makes outside a gesture
    alone. A step is open while any gesture or any explicit step (beginStep) is open; it closes
    when the last of them ends, and is kept when it changed a value.

    Undo and redo set the values as complete host gestures, one per parameter, so the host sees
    them as any other edit and the audio path ramps to them as usual. The audio thread never
    reaches the history: the value callbacks it may cause do nothing. */
class EditHistory final : private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int maxSteps = 100;
    /** Steps with the same merge key closer than this become one (a burst of wheel turns). */
    static constexpr double mergeIntervalMs = 500.0;

    explicit EditHistory (juce::AudioProcessor&);
    ~EditHistory() override;

    bool canUndo() const noexcept { return getNumUndoSteps() > 0; }
    bool canRedo() const noexcept { return getNumRedoSteps() > 0; }
    /** The name of the step undo or redo would take back or repeat; empty when there is none. */
    juce::String getUndoName() const { return canUndo() ? undoSteps.back().name : juce::String(); }
    juce::String getRedoName() const { return canRedo() ? redoSteps.back().name : juce::String(); }
    int getNumUndoSteps() const noexcept { return clearRequested.load() ? 0 : (int) undoSteps.size(); }
    int getNumRedoSteps() const noexcept { return clearRequested.load() ? 0 : (int) redoSteps.size(); }

    /** Takes the newest step back. Refused (false) while a step is still open: never half a step. */
    bool undo();
    bool redo();

    /** Forgets every step, for when the values they name belong to another state. An open
        step goes on, from the values as they are now. A host may restore a state on a thread
        of its own: there the steps are only marked as gone, and the message thread forgets
        them the next time it uses the history. */
    void clear();

    /** Opens a step that gathers every gesture until the matching endStep. An empty name lets
        the step be named after what it changed. Steps with the same non-empty merge key that
        follow each other within mergeIntervalMs are kept as one. */
    void beginStep (const juce::String& name, const juce::String& mergeKey = {}, std::function<void (bool undone)> afterUndoOrRedo = {});
    void endStep();
    bool isStepOpen() const noexcept { return openSteps > 0 || openGestures > 0; }

    /** Ends every gesture still open and closes the open step, for an editor that closes in
        the middle of a drag. */
    void closeOpenStep();

    /** The clock in milliseconds that merges bursts; tests set their own. */
    std::function<double()> clock = []
    { return juce::Time::getMillisecondCounterHiRes(); };

    /** Opens a step for the lifetime of the object. */
    class ScopedStep final
    {
    public:
        ScopedStep (EditHistory& h, const juce::String& name, const juce::String& mergeKey = {}, std::function<void (bool undone)> afterUndoOrRedo = {}) :
            history (h)
        {
            history.beginStep (name, mergeKey, std::move (afterUndoOrRedo));
        }
        ~ScopedStep() { history.endStep(); }

    private:
        EditHistory& history;
        JUCE_DECLARE_NON_COPYABLE (ScopedStep)
    };

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    void clearNow();
    void clearIfRequested();
    void noteBefore (int parameterIndex);
    void closeIfIdle();
    void record (EditStep step);
    juce::String nameFor (const std::vector<ParameterChange>& changes) const;
    void setValues (const EditStep& step, bool useBefore);
    bool moveNewestStep (std::deque<EditStep>& from, std::deque<EditStep>& to, bool undoing);

    juce::AudioProcessor& processor;
    std::deque<EditStep> undoSteps;
    std::deque<EditStep> redoSteps;

    std::vector<ParameterChange> pending;
    juce::String pendingName, pendingMergeKey;
    std::function<void (bool undone)> pendingAfterUndoOrRedo;
    std::vector<int> gesturesPerParameter;
    int openGestures = 0;
    int openSteps = 0;
    bool settingValues = false;
    std::atomic<bool> clearRequested { false };
    // A step may take in the next one only while it is the newest thing that happened.
    bool newestIsMergeable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditHistory)
};
} // namespace tarnwell
