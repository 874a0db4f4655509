// Proves that the block routine never allocates, frees or takes a lock. This binary replaces the
// global allocation functions, malloc and pthread_mutex_lock, and counts calls made on a thread
// while it is armed; only the block routine runs armed.
#include "support/ProcessorFixture.h"

#include <dlfcn.h>
#include <pthread.h>
#include <thread>

// glibc's own entry points behind the malloc family. The replacements below end in these, because
// calling malloc from inside malloc would recurse without end.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void __libc_free (void*);

namespace
{
// One flag per thread, so that whatever other threads do while the audio thread is armed is not
// counted. The counters are shared: the audio thread adds to them, the test thread reads them.
thread_local bool armed = false;
std::atomic<int> allocations { 0 };
std::atomic<int> deallocations { 0 };
std::atomic<int> locks { 0 };

// Arms the current thread for the life of the object. The destructor clears the flag rather than
// restoring its earlier value, so an inner scope would disarm the rest of an outer one.
struct ArmedScope
{
    ArmedScope() { armed = true; }
    ~ArmedScope() { armed = false; }
};
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        if (armed)
            ++allocations;
        return __libc_malloc (size);
    }
    void* calloc (size_t n, size_t size)
    {
        if (armed)
            ++allocations;
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t size)
    {
        if (armed)
            ++allocations;
        return __libc_realloc (p, size);
    }
    // Freeing null does nothing by the C standard, so it is not counted.
    void free (void* p)
    {
        if (armed && p != nullptr)
            ++deallocations;
        __libc_free (p);
    }
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        // RTLD_NEXT finds the next definition after this one in load order, which is the real
        // function. The static keeps the pointer, so the lookup runs on the first call only.
        static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        if (armed)
            ++locks;
        return real (mutex);
    }
    // Counted before the attempt, so a try that fails to get the mutex counts as well.
    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
        if (armed)
            ++locks;
        return real (mutex);
    }
}

// Goes to __libc_malloc directly: through the malloc above, one new would count twice. A size of 0
// becomes 1 because malloc(0) may return null, which here would be taken for exhausted memory.
void* operator new (size_t size)
{
    if (armed)
        ++allocations;
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t size) { return operator new (size); }
void operator delete (void* p) noexcept
{
    if (armed && p != nullptr)
        ++deallocations;
    __libc_free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, size_t) noexcept { operator delete (p); }

namespace tarnwell
{
// The control for the test below: zero counts mean something only if the hooks are really in
// place. One new, one delete and one lock must give 1, 1 and 1; unlock has no hook.
TEST (RealtimeSafety, TheCountersSeeWhatTheyShould)
{
    {
        const ArmedScope scope;
        auto* p = new int (3);
        delete p;
        std::mutex m;
        m.lock();
        m.unlock();
    }
    // exchange reads and clears in one step, so the next test starts from zero. The scope has
    // closed by now, so nothing the checks allocate is counted.
    EXPECT_EQ (allocations.exchange (0), 1);
    EXPECT_EQ (deallocations.exchange (0), 1);
    EXPECT_EQ (locks.exchange (0), 1);
}

TEST (RealtimeSafety, BlockRoutineNeverAllocatesFreesOrLocks)
{
    for (const auto path : { EqVectorPath::scalar, EqVectorPath::sse2, EqVectorPath::avx2, EqVectorPath::avx512 })
    {
        for (const bool mono : { false, true })
        {
            if (! isSupported (path))
                continue;
            SCOPED_TRACE (std::string (nameOf (path)) + (mono ? ", mono" : ", stereo"));
            TarnwellProcessor processor;
            if (mono)
            {
                ASSERT_TRUE (processor.setBusesLayout (monoLayout()));
            }
            // The processor takes its vector path from the environment when it is prepared.
            setenv ("TARNWELL_EQ_PATH", nameOf (path), 1);
            processor.prepareToPlay (48000, 512);
            // Removed again so that the choice does not reach processors made later in this
            // binary.
            unsetenv ("TARNWELL_EQ_PATH");
            processor.editorOpen = true;
            const auto channels = mono ? 1 : 2;

            // The audio thread runs the blocks; everything else (automation, bypass, audition, editor
            // flag, resets, analysis requests, draining the display) happens between them, unarmed.
            std::thread audio ([&]
            {
                juce::Random random (99);
                juce::AudioBuffer<float> floats (channels, 512);
                juce::AudioBuffer<double> doubles (channels, 512);
                juce::MidiBuffer midi;
                auto& fifo = processor.getDisplayFifo().fifo;

                for (int block = 0; block < 3000; ++block)
                {
                    for (auto* parameter : processor.getParameters())
                        if (random.nextInt (4) == 0)
                            parameter->setValueNotifyingHost (random.nextFloat());
                    // Bands and proposals auditioned, previewed, and the delta heard.
                    processor.listenBand = random.nextInt (10) - 2;
                    processor.deltaMonitoring = block % 7 < 3;
                    // Publishing, previewing and auditioning fall in blocks 5, 6 and 7 of every
                    // 40, so the later two come right after two proposals were published.
                    // auditionProposal gets -1, 0 or 1.
                    if (block % 40 == 5)
                    {
                        AnalysisResult proposals;
                        proposals.numCuts = 2;
                        proposals.cuts[0] = { 300.0f, -5.0f, 6.0f, 10.0f, true, -18.0f };
                        proposals.cuts[1] = { 5000.0f, -7.0f, 12.0f, 10.0f };
                        TarnwellProcessorTestAccess::publish (processor, proposals);
                    }
                    if (block % 40 == 6)
                        processor.setPreviewing (random.nextBool());
                    if (block % 40 == 7)
                        processor.auditionProposal (random.nextInt (3) - 1);
                    processor.editorOpen = block % 500 < 400;
                    if (block % 97 == 0)
                        processor.reset();
                    if (block % 50 == 0)
                        processor.startAnalysis();
                    // At block 0 this follows startAnalysis directly, so a start is cancelled
                    // before any block has run. The later cancels, at 333, 666 and so on, fall
                    // between starts.
                    if (block % 333 == 0)
                        processor.cancelAnalysis();
                    if (block % 3 == 0)
                        fifo.read (fifo.getNumReady()).forEach ([] (int) {});

                    // Sizes run from 1 to the 512 given to prepareToPlay. Samples reach 1.25
                    // either way, past full scale, except in the last 100 of every 300 blocks,
                    // which are silent.
                    const auto size = 1 + random.nextInt (512);
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < size; ++i)
                        {
                            // Stretches of digital silence, where the EQ may skip its filters.
                            const auto x = block % 300 >= 200 ? 0.0f : random.nextFloat() * 2.5f - 1.25f;
                            floats.setSample (c, i, x);
                            doubles.setSample (c, i, x);
                        }

                    // These refer to the memory of the large buffers and copy no samples, and they
                    // are built before the thread is armed.
                    juce::AudioBuffer<float> floatBlock (floats.getArrayOfWritePointers(), channels, size);
                    juce::AudioBuffer<double> doubleBlock (doubles.getArrayOfWritePointers(), channels, size);
                    // Declared last, so it is destroyed first: the thread is disarmed before the
                    // block buffers go and before the next round's set-up.
                    const ArmedScope scope;
                    switch (block % 4)
                    {
                        case 0: processor.processBlock (floatBlock, midi); break;
                        case 1: processor.processBlock (doubleBlock, midi); break;
                        case 2: processor.processBlockBypassed (floatBlock, midi); break;
                        default: processor.processBlockBypassed (doubleBlock, midi); break;
                    }
                }
            });
            audio.join();

            EXPECT_EQ (allocations.exchange (0), 0) << (mono ? "mono" : "stereo");
            EXPECT_EQ (deallocations.exchange (0), 0);
            EXPECT_EQ (locks.exchange (0), 0);
        }
    }
}
} // namespace tarnwell
