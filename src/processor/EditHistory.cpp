/*
 * Turns parameter gestures into undo steps by comparing a parameter's value at its first gesture
 * begin with its value when the step closes. Gesture callbacks and explicit steps raise two
 * counters; once both are back at zero, closeIfIdle builds a step from the pending list, and
 * record merges it into the newest undo step or appends it. Undo and redo move a step between two
 * deques and replay its values, with settingValues making the listener ignore the gestures this
 * causes. A clear from another thread only sets a flag, acted on at the next gesture, beginStep,
 * undo or redo.
 */
#include "processor/EditHistory.h"

namespace tarnwell
{
EditHistory::EditHistory (juce::AudioProcessor& processorToWatch) :
    processor (processorToWatch)
{
    const auto& parameters = processor.getParameters();
    // Sized once, so the processor must have all its parameters before the history is built;
    // gestures of a later index are ignored.
    gesturesPerParameter.assign ((size_t) parameters.size(), 0);
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

// Reaches the parameters through the processor, which must therefore outlive the history.
EditHistory::~EditHistory()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

//==============================================================================
void EditHistory::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    clearIfRequested();
    // Undo and redo make gestures of their own; they are not edits.
    if (settingValues || parameterIndex < 0 || parameterIndex >= (int) gesturesPerParameter.size())
        return;

    auto& count = gesturesPerParameter[(size_t) parameterIndex];
    if (gestureIsStarting)
    {
        noteBefore (parameterIndex);
        ++count;
        ++openGestures;
        return;
    }

    // An end without a counted begin, such as one arriving after closeOpenStep has forced the
    // count down, must not take the counters below zero.
    if (count == 0)
        return;
    --count;
    --openGestures;
    closeIfIdle();
}

// The first value in a step wins: two drags in one step, 0.2 to 0.5 and 0.5 to 0.7, undo to 0.2.
void EditHistory::noteBefore (int parameterIndex)
{
    for (const auto& change : pending)
        if (change.parameterIndex == parameterIndex)
            return;
    const auto value = processor.getParameters()[parameterIndex]->getValue();
    pending.push_back ({ parameterIndex, value, value });
}

void EditHistory::beginStep (const juce::String& name, const juce::String& mergeKey, std::function<void (bool undone)> afterUndoOrRedo)
{
    clearIfRequested();
    // The outermost step names the whole.
    if (openSteps == 0)
    {
        pendingName = name;
        pendingMergeKey = mergeKey;
        pendingAfterUndoOrRedo = std::move (afterUndoOrRedo);
    }
    ++openSteps;
}

void EditHistory::endStep()
{
    if (openSteps == 0)
        return;
    --openSteps;
    closeIfIdle();
}

void EditHistory::closeOpenStep()
{
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < gesturesPerParameter.size(); ++i)
        while (gesturesPerParameter[i] > 0)
        {
            const auto before = gesturesPerParameter[i];
            // Normally comes back through parameterGestureChanged, which lowers both counters.
            parameters[(int) i]->endChangeGesture();
            // A parameter whose gesture end does not reach its listeners would loop here.
            if (gesturesPerParameter[i] == before)
            {
                --gesturesPerParameter[i];
                --openGestures;
            }
        }
    // Reset only after the gestures have ended, so that inside an explicit step they all close as
    // one step.
    openSteps = 0;
    closeIfIdle();
}

void EditHistory::closeIfIdle()
{
    if (isStepOpen())
        return;

    EditStep step;
    step.name = pendingName;
    step.mergeKey = pendingMergeKey;
    step.afterUndoOrRedo = std::move (pendingAfterUndoOrRedo);
    const auto& parameters = processor.getParameters();
    for (auto change : pending)
    {
        // Read at closing time, so a drag that returns to its starting value leaves no change, and
        // a step without changes is dropped.
        change.after = parameters[change.parameterIndex]->getValue();
        if (! juce::exactlyEqual (change.before, change.after))
            step.changes.push_back (change);
    }
    pending.clear();
    pendingName = {};
    pendingMergeKey = {};
    pendingAfterUndoOrRedo = nullptr;

    if (! step.changes.empty())
        record (std::move (step));
}

// Merging renews lastEditMs, so a burst can outlast the interval: edits at 0, 400 and 800 ms
// become one step. The merged step keeps its first before values, its name and its callback. Redo
// needs no clearing there, because newestIsMergeable is only true while the redo list is empty.
void EditHistory::record (EditStep step)
{
    const auto now = clock();
    if (newestIsMergeable && ! undoSteps.empty() && step.mergeKey.isNotEmpty() && step.mergeKey == undoSteps.back().mergeKey
        && now - undoSteps.back().lastEditMs < mergeIntervalMs)
    {
        auto& newest = undoSteps.back();
        for (const auto& change : step.changes)
        {
            auto found = std::find_if (newest.changes.begin(), newest.changes.end(), [&] (const ParameterChange& c)
                                       { return c.parameterIndex == change.parameterIndex; });
            if (found == newest.changes.end())
                newest.changes.push_back (change);
            else
                found->after = change.after;
        }
        newest.lastEditMs = now;
        return;
    }

    if (step.name.isEmpty())
        step.name = nameFor (step.changes);
    step.lastEditMs = now;
    undoSteps.push_back (std::move (step));
    while ((int) undoSteps.size() > maxSteps)
        undoSteps.pop_front();
    redoSteps.clear();
    newestIsMergeable = true;
}

// Cuts each name at its last space: "Band 2 Gain" and "Band 2 Q" both give "Band 2", while a mix
// of bands gives "Edit".
juce::String EditHistory::nameFor (const std::vector<ParameterChange>& changes) const
{
    const auto& parameters = processor.getParameters();
    if (changes.size() == 1)
        return parameters[changes.front().parameterIndex]->getName (64);

    // Several values of one band: "Band 2".
    const auto bandOf = [&] (const ParameterChange& change)
    { return parameters[change.parameterIndex]->getName (64).upToLastOccurrenceOf (" ", false, false); };
    const auto first = bandOf (changes.front());
    const auto oneBand = first.startsWith ("Band ") && std::all_of (changes.begin(), changes.end(), [&] (const ParameterChange& c)
                                                                    { return bandOf (c) == first; });
    return oneBand ? first : juce::String ("Edit");
}

//==============================================================================
bool EditHistory::undo()
{
    clearIfRequested();
    return canUndo() && moveNewestStep (undoSteps, redoSteps, true);
}

bool EditHistory::redo()
{
    clearIfRequested();
    return canRedo() && moveNewestStep (redoSteps, undoSteps, false);
}

// Undo takes the newest step back and keeps it for redo; redo repeats it and keeps it for undo.
bool EditHistory::moveNewestStep (std::deque<EditStep>& from, std::deque<EditStep>& to, bool undoing)
{
    if (isStepOpen())
        return false;
    // The caller has checked that the list is not empty.
    auto step = std::move (from.back());
    from.pop_back();
    setValues (step, undoing);
    if (step.afterUndoOrRedo != nullptr)
        step.afterUndoOrRedo (undoing);
    to.push_back (std::move (step));
    // Otherwise a quick edit with the same key would merge into an older step and leave the redo
    // list standing.
    newestIsMergeable = false;
    return true;
}

void EditHistory::setValues (const EditStep& step, bool useBefore)
{
    const juce::ScopedValueSetter<bool> ignoreOwnGestures (settingValues, true);
    const auto& parameters = processor.getParameters();
    // In reverse for undo, so that a parameter a step names twice ends at its first value.
    const auto count = (int) step.changes.size();
    for (int k = 0; k < count; ++k)
    {
        const auto& change = step.changes[(size_t) (useBefore ? count - 1 - k : k)];
        auto* parameter = parameters[change.parameterIndex];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (useBefore ? change.before : change.after);
        parameter->endChangeGesture();
    }
}

void EditHistory::clear()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Without a message manager there is no message thread to defer to, so the calling thread
    // clears at once.
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        clearNow();
    else
        clearRequested = true;
}

void EditHistory::clearIfRequested()
{
    if (clearRequested.load())
        clearNow();
}

void EditHistory::clearNow()
{
    // Lowered before the lists are emptied, so a request arriving meanwhile stays set for the next
    // check.
    clearRequested = false;
    undoSteps.clear();
    redoSteps.clear();
    newestIsMergeable = false;
    const auto& parameters = processor.getParameters();
    // If a drag began at 0.2, the restored state holds 0.6 and the drag ends at 0.7, undo goes
    // back to 0.6.
    for (auto& change : pending)
        change.before = parameters[change.parameterIndex]->getValue();
}
} // namespace tarnwell
