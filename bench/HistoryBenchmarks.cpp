// Undo and redo of the largest step there is, a RESET of all seventeen values, with the editor
// open: every value goes to the host as a gesture and moves its knob, on the message thread.
#include "BenchScenes.h"
#include "editor/TarnwellEditor.h"

#include <benchmark/benchmark.h>

namespace tarnwell
{
namespace
{
    void undoRedoReset (benchmark::State& state)
    {
        TarnwellProcessor processor;
        processor.setRateAndBufferSizeDetails (48000, 512);
        processor.prepareToPlay (48000, 512);
        bench::switchOnFourBands (processor);
        processor.setParameterWithGesture ("output", -4.0f);

        TarnwellEditor editor (processor);
        processor.resetAllBands();
        auto& history = processor.getEditHistory();

        for (auto _ : state)
        {
            history.undo();
            history.redo();
            benchmark::DoNotOptimize (processor.getEqSettings());
        }
        processor.releaseResources();
    }

    const bool registered = []
    {
        benchmark::RegisterBenchmark ("UndoRedoReset", undoRedoReset)->Unit (benchmark::kMicrosecond);
        return true;
    }();
} // namespace
} // namespace tarnwell
