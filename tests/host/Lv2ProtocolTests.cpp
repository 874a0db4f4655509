// The built LV2 bundle hosted through lilv, the reference LV2 host library, speaking the messages
// a host such as Qtractor speaks: what the plug-in tells the host of its parameters (unasked after
// it is created and after a state is restored, and in answer to patch:Get), its "Default"
// preset, and silence while nothing changes. Switches travel as atom:Bool, so that hosts draw
// check boxes for them, and a host may set them with any numeric atom. What is expected comes from
// the processor itself.
#include "processor/TarnwellProcessor.h"
#include "support/ThreadReadings.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
const std::string propertyPrefix = TARNWELL_LV2_URI ":";

/** What the processor says a host should see: every parameter's identifier, name, plain default
    and range, and whether it is an on/off switch. */
struct ExpectedParameter
{
    std::string id, name;
    float defaultValue, start, end;
    bool isSwitch;
};

std::vector<ExpectedParameter> processorParameters()
{
    tarnwell::TarnwellProcessor processor;
    std::vector<ExpectedParameter> expected;
    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto& range = ranged.getNormalisableRange();
        expected.push_back ({ ranged.getParameterID().toStdString(), ranged.getName (1024).toStdString(), ranged.convertFrom0to1 (ranged.getDefaultValue()),
                              range.start, range.end, ranged.isBoolean() });
    }
    return expected;
}

/** The URID map and unmap a host hands its plug-ins. */
class Urids final
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard lock (mutex);
        const auto [entry, added] = ids.try_emplace (uri, (LV2_URID) uris.size() + 1);
        if (added)
            uris.push_back (uri);
        return entry->second;
    }

    const char* unmap (LV2_URID urid)
    {
        const std::lock_guard lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapData { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<Urids*> (self)->map (uri); } };
    LV2_URID_Unmap unmapData { this, [] (LV2_URID_Unmap_Handle self, LV2_URID urid) { return static_cast<Urids*> (self)->unmap (urid); } };

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::deque<std::string> uris;
};

using Values = std::map<std::string, float>;

/** A value the plug-in reported, with the type of the atom that carried it (a Bool as 0 or 1). */
struct Report
{
    float value;
    std::string type;
};
using Reports = std::map<std::string, Report>;

/** Forges one atom as the value of a patch:Set. */
using ValueWriter = std::function<void (LV2_Atom_Forge&)>;

struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

/** One instance of the plug-in, its ports connected as a host connects them. */
class HostedInstance final
{
public:
    HostedInstance (LilvWorld* worldIn, const LilvPlugin* pluginIn, Urids& uridsIn) : world (worldIn), plugin (pluginIn), urids (uridsIn)
    {
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urids.map (LV2_ATOM__Int), &sequenceSize },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        featureList = { { LV2_URID__map, &urids.mapData }, { LV2_URID__unmap, &urids.unmapData }, { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& feature : featureList)
            features.push_back (&feature);
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        const auto node = [this] (const char* uri) { return Node { lilv_new_uri (world, uri) }; };
        const auto audio = node (LV2_CORE__AudioPort), control = node (LV2_CORE__ControlPort), input = node (LV2_CORE__InputPort),
                   atom = node (LV2_ATOM__AtomPort), enabled = node (LV2_CORE_PREFIX "enabled");
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        audioBuffers.resize (numPorts, std::vector<float> (blockSize, 0.0f));
        isAudioInput.resize (numPorts, false);
        isAudioOutput.resize (numPorts, false);
        controls.resize (numPorts, 0.0f);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const auto isInput = lilv_port_is_a (plugin, port, input.get());
            if (lilv_port_is_a (plugin, port, audio.get()))
            {
                isAudioInput[index] = isInput;
                isAudioOutput[index] = ! isInput;
                lilv_instance_connect_port (instance, index, audioBuffers[index].data());
            }
            else if (lilv_port_is_a (plugin, port, atom.get()))
                lilv_instance_connect_port (instance, index, isInput ? eventsIn.data() : eventsOut.data());
            else if (lilv_port_is_a (plugin, port, control.get()))
            {
                // The host's on/off switch on, the free-wheeling flag off.
                const Node designation { lilv_port_get (plugin, port, node (LV2_CORE__designation).get()) };
                controls[index] = designation != nullptr && lilv_node_equals (designation.get(), enabled.get()) ? 1.0f : 0.0f;
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
        }
        lilv_instance_activate (instance);
    }

    ~HostedInstance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const noexcept { return instance != nullptr; }
    LilvInstance* get() const noexcept { return instance; }
    const LV2_Feature* const* getFeatures() const noexcept { return features.data(); }

    /** Runs one block. The host sends what `writeEvents` forges into the input sequence; the
        values the plug-in reports come back by property, each message counted. */
    template <typename WriteEvents>
    Reports run (WriteEvents&& writeEvents, int* messageCount = nullptr)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapData);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()), eventsIn.size() * sizeof (eventsIn[0]));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        writeEvents (forge);
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (eventsOut.size() * sizeof (eventsOut[0]) - sizeof (LV2_Atom));
        lilv_instance_run (instance, blockSize);

        Reports reported;
        int count = 0;
        const auto objectType = urids.map (LV2_ATOM__Object), setType = urids.map (LV2_PATCH__Set), floatType = urids.map (LV2_ATOM__Float),
                   boolType = urids.map (LV2_ATOM__Bool);
        if (out->atom.type != urids.map (LV2_ATOM__Sequence))
            return reported;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != objectType)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != setType)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr)
                continue;
            const std::string uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            const auto plain = [&]
            {
                if (value->type == floatType && value->size == sizeof (float))
                    return reinterpret_cast<const LV2_Atom_Float*> (value)->body;
                if (value->type == boolType && value->size == sizeof (int32_t))
                    return reinterpret_cast<const LV2_Atom_Bool*> (value)->body != 0 ? 1.0f : 0.0f;
                return std::numeric_limits<float>::quiet_NaN();
            }();
            const auto* type = urids.unmap (value->type);
            reported[uri.rfind (propertyPrefix, 0) == 0 ? uri.substr (propertyPrefix.size()) : uri] = { plain, type != nullptr ? type : "" };
            ++count;
        }
        if (messageCount != nullptr)
            *messageCount = count;
        return reported;
    }

    Reports run() { return run ([] (LV2_Atom_Forge&) {}); }

    /** A patch:Get for every parameter, or for the one whose identifier is given. */
    Reports askFor (const std::string& id = {})
    {
        return run ([&] (LV2_Atom_Forge& forge)
                    {
                        lv2_atom_forge_frame_time (&forge, 0);
                        LV2_Atom_Forge_Frame object;
                        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Get));
                        if (! id.empty())
                        {
                            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                            lv2_atom_forge_urid (&forge, urids.map ((propertyPrefix + id).c_str()));
                        }
                        lv2_atom_forge_pop (&forge, &object);
                    });
    }

    /** Sets plain values with patch:Set, as a host's controls and automation do: floats, but
        switches as atom:Bool, the type the bundle gives them. */
    void set (const Values& values, const std::vector<ExpectedParameter>& parameters)
    {
        run ([&] (LV2_Atom_Forge& forge)
             {
                 for (const auto& [id, value] : values)
                 {
                     const auto isSwitch = std::any_of (parameters.begin(), parameters.end(), [&] (auto& p) { return p.id == id && p.isSwitch; });
                     writeSet (forge, id, [&, value = value] (LV2_Atom_Forge& f)
                               {
                                   if (isSwitch)
                                       lv2_atom_forge_bool (&f, value > 0.5f);
                                   else
                                       lv2_atom_forge_float (&f, value);
                               });
                 }
             });
    }

    /** One patch:Set whose value `writeValue` forges, of any type. */
    void setWith (const std::string& id, const ValueWriter& writeValue)
    {
        run ([&] (LV2_Atom_Forge& forge) { writeSet (forge, id, writeValue); });
    }

    /** Plays a block of a sine at `frequency` through the plug-in and returns the output's level
        over the input's, in dB (both channels). */
    float gainAt (float frequency)
    {
        for (size_t index = 0; index < audioBuffers.size(); ++index)
            if (isAudioInput[index])
                for (int i = 0; i < blockSize; ++i)
                    audioBuffers[index][(size_t) i] = 0.25f * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) (phase + i) / (float) sampleRate);
        phase += blockSize;
        run();
        double in = 0.0, out = 0.0;
        for (size_t index = 0; index < audioBuffers.size(); ++index)
            for (auto sample : audioBuffers[index])
            {
                if (isAudioInput[index])
                    in += (double) sample * sample;
                else if (isAudioOutput[index])
                    out += (double) sample * sample;
            }
        return (float) juce::Decibels::gainToDecibels (std::sqrt (out / std::max (in, 1.0e-30)), -200.0);
    }

private:
    void writeSet (LV2_Atom_Forge& forge, const std::string& id, const ValueWriter& writeValue)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map ((propertyPrefix + id).c_str()));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        writeValue (forge);
        lv2_atom_forge_pop (&forge, &object);
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    Urids& urids;
    int32_t maxBlock = blockSize, minBlock = 1, sequenceSize = 1 << 16;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audioBuffers;
    std::vector<bool> isAudioInput, isAudioOutput;
    int phase = 0;
    std::vector<float> controls;
    std::vector<uint64_t> eventsIn = std::vector<uint64_t> (1 << 13), eventsOut = std::vector<uint64_t> (1 << 13);
};

class Lv2Protocol : public testing::Test
{
protected:
    void SetUp() override
    {
        // Only the built bundle: an installed copy of the plug-in must not stand in for it.
        world = lilv_world_new();
        auto* bundle = lilv_new_file_uri (world, nullptr, (juce::String (TARNWELL_LV2_BUNDLE) + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, TARNWELL_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        ASSERT_NE (plugin, nullptr) << "lilv finds no " << TARNWELL_LV2_URI << " in " << TARNWELL_LV2_BUNDLE;
    }

    void TearDown() override { lilv_world_free (world); }

    std::unique_ptr<HostedInstance> instantiate()
    {
        auto hosted = std::make_unique<HostedInstance> (world, plugin, urids);
        EXPECT_TRUE (hosted->isValid());
        return hosted->isValid() ? std::move (hosted) : nullptr;
    }

    /** The values reported, compared with the expected ones: one message for each parameter,
        switches as atom:Bool and the rest as atom:Float. */
    static void expectEveryParameter (const Reports& reported, const std::vector<ExpectedParameter>& parameters, const Values& expected = {})
    {
        EXPECT_EQ (reported.size(), parameters.size());
        for (const auto& parameter : parameters)
        {
            const auto found = reported.find (parameter.id);
            ASSERT_NE (found, reported.end()) << parameter.id << " was not reported";
            const auto wanted = expected.count (parameter.id) != 0 ? expected.at (parameter.id) : parameter.defaultValue;
            EXPECT_NEAR (found->second.value, wanted, 1.0e-5f * (parameter.end - parameter.start)) << parameter.id;
            EXPECT_EQ (found->second.type, parameter.isSwitch ? LV2_ATOM__Bool : LV2_ATOM__Float) << parameter.id;
        }
    }

    /** A value for every parameter away from its default, on its grid. */
    static Values changedValues (const std::vector<ExpectedParameter>& parameters)
    {
        Values values;
        for (const auto& parameter : parameters)
        {
            const auto span = parameter.end - parameter.start;
            const auto value = parameter.start + (span <= 1.0f ? span : std::round (0.7f * span));
            values[parameter.id] = std::abs (value - parameter.defaultValue) > 0.0f ? value : parameter.start;
        }
        return values;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    Urids urids;
    const std::vector<ExpectedParameter> parameters = processorParameters();
};
} // namespace

TEST_F (Lv2Protocol, AFreshInstanceAnnouncesItsDefaultsOnceAndAnswersPatchGet)
{
    ASSERT_GT (parameters.size(), 0u);
    const auto hosted = instantiate();
    ASSERT_NE (hosted, nullptr);

    int messages = 0;
    const auto announced = hosted->run ([] (LV2_Atom_Forge&) {}, &messages);
    SCOPED_TRACE ("announcement");
    expectEveryParameter (announced, parameters);
    EXPECT_EQ (messages, (int) parameters.size());

    // Left alone, the plug-in has nothing more to say.
    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE (hosted->run().empty()) << "block " << block;

    {
        SCOPED_TRACE ("answer to patch:Get");
        expectEveryParameter (hosted->askFor(), parameters);
    }
    EXPECT_TRUE (hosted->run().empty());

    // Asked for one, it answers that one only.
    for (const auto* id : { "band3Freq", "output", "bypass", "band2On", "band4Dyn" })
    {
        const auto& expected = *std::find_if (parameters.begin(), parameters.end(), [&] (auto& p) { return p.id == id; });
        const auto answer = hosted->askFor (id);
        ASSERT_EQ (answer.size(), 1u) << id;
        EXPECT_EQ (answer.begin()->first, id);
        EXPECT_NEAR (answer.begin()->second.value, expected.defaultValue, 1.0e-5f * (expected.end - expected.start)) << id;
        EXPECT_EQ (answer.begin()->second.type, expected.isSwitch ? LV2_ATOM__Bool : LV2_ATOM__Float) << id;
    }
    // A property that names no parameter gets no answer.
    EXPECT_TRUE (hosted->askFor ("band5Freq").empty());
}

TEST_F (Lv2Protocol, ARestoredStateIsAnnouncedAndAnswered)
{
    const auto changed = changedValues (parameters);
    const auto writer = instantiate();
    ASSERT_NE (writer, nullptr);
    writer->run();
    writer->set (changed, parameters);
    {
        SCOPED_TRACE ("the writer's own answer");
        expectEveryParameter (writer->askFor(), parameters, changed);
    }

    // A state written by one instance through the state interface, read by another.
    auto* state = lilv_state_new_from_instance (plugin, writer->get(), &urids.mapData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, writer->getFeatures());
    ASSERT_NE (state, nullptr);
    const auto reader = instantiate();
    ASSERT_NE (reader, nullptr);
    reader->run();
    lilv_state_restore (state, reader->get(), nullptr, nullptr, 0, reader->getFeatures());
    lilv_state_free (state);

    {
        SCOPED_TRACE ("announcement after the restore");
        expectEveryParameter (reader->run(), parameters, changed);
    }
    EXPECT_TRUE (reader->run().empty());
    {
        SCOPED_TRACE ("answer after the restore");
        expectEveryParameter (reader->askFor(), parameters, changed);
    }
}

TEST_F (Lv2Protocol, TheDefaultPresetBringsBackEveryDefault)
{
    auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    auto* presets = lilv_plugin_get_related (plugin, presetClass);
    const LilvNode* defaultPreset = nullptr;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        auto* name = lilv_world_get (world, preset, label, nullptr);
        if (name != nullptr && std::string (lilv_node_as_string (name)) == "Default")
            defaultPreset = preset;
        lilv_node_free (name);
    }
    ASSERT_NE (defaultPreset, nullptr) << "the bundle lists no preset named Default";

    const auto hosted = instantiate();
    ASSERT_NE (hosted, nullptr);
    hosted->run();
    hosted->set (changedValues (parameters), parameters);
    auto* state = lilv_state_new_from_world (world, &urids.mapData, defaultPreset);
    ASSERT_NE (state, nullptr);
    lilv_state_restore (state, hosted->get(), nullptr, nullptr, 0, hosted->getFeatures());
    lilv_state_free (state);
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);

    {
        SCOPED_TRACE ("announcement after the preset");
        expectEveryParameter (hosted->run(), parameters);
    }
    SCOPED_TRACE ("answer after the preset");
    expectEveryParameter (hosted->askFor(), parameters);
}

TEST_F (Lv2Protocol, SwitchesAreBoolParametersThatHostsDrawAsCheckBoxes)
{
    const auto node = [this] (const std::string& uri) { return Node { lilv_new_uri (world, uri.c_str()) }; };
    const auto get = [this] (const Node& subject, const Node& predicate) { return Node { lilv_world_get (world, subject.get(), predicate.get(), nullptr) }; };
    const auto writable = node (LV2_PATCH__writable), range = node ("http://www.w3.org/2000/01/rdf-schema#range"),
               label = node ("http://www.w3.org/2000/01/rdf-schema#label"), portProperty = node (LV2_CORE__portProperty),
               toggled = node (LV2_CORE__toggled), defaultValue = node (LV2_CORE__default), minimum = node (LV2_CORE__minimum),
               maximum = node (LV2_CORE__maximum), self = node (TARNWELL_LV2_URI);
    // Loads the bundle's description of the plug-in, which lilv reads only when asked.
    ASSERT_TRUE (lilv_plugin_verify (plugin));

    int switches = 0;
    for (const auto& parameter : parameters)
    {
        SCOPED_TRACE (parameter.id);
        const auto property = node (propertyPrefix + parameter.id);
        EXPECT_TRUE (lilv_world_ask (world, self.get(), writable.get(), property.get()));
        const auto type = get (property, range);
        ASSERT_NE (type, nullptr);
        EXPECT_STREQ (lilv_node_as_uri (type.get()), parameter.isSwitch ? LV2_ATOM__Bool : LV2_ATOM__Float);
        const auto name = get (property, label);
        ASSERT_NE (name, nullptr);
        EXPECT_EQ (lilv_node_as_string (name.get()), parameter.name);
        EXPECT_EQ (lilv_world_ask (world, property.get(), portProperty.get(), toggled.get()), parameter.isSwitch);

        // Hosts that read numbers (Ardour, JUCE's LV2 hosting) take the default from a number.
        const auto byDefault = get (property, defaultValue);
        ASSERT_NE (byDefault, nullptr);
        ASSERT_TRUE (lilv_node_is_int (byDefault.get()) || lilv_node_is_float (byDefault.get()));
        EXPECT_EQ (lilv_node_as_float (byDefault.get()), parameter.defaultValue);
        if (! parameter.isSwitch)
            continue;
        ++switches;
        // Qtractor reads a Bool parameter's default and bounds as booleans, false and true where
        // there are none, and a number as false: a numeric maximum would leave its check box
        // nothing to switch to.
        const auto asBool = [&] (const Node& predicate, bool fallback)
        {
            const auto value = get (property, predicate);
            return value != nullptr ? lilv_node_as_bool (value.get()) : fallback;
        };
        EXPECT_EQ (asBool (defaultValue, false), parameter.defaultValue > 0.5f);
        EXPECT_FALSE (asBool (minimum, false));
        EXPECT_TRUE (asBool (maximum, true));
    }
    EXPECT_EQ (switches, 9);
}

TEST_F (Lv2Protocol, ASwitchTakesEveryNumericAtomAndAnyNonZeroValueIsOn)
{
    struct Case
    {
        const char* type;
        ValueWriter on, off;
    };
    // Values a float conversion or a test against 0.5 would get wrong: a quarter, a double too
    // small for a float, negative numbers and a negative zero.
    const Case cases[] {
        { "Bool", [] (auto& f) { lv2_atom_forge_bool (&f, true); }, [] (auto& f) { lv2_atom_forge_bool (&f, false); } },
        { "Int", [] (auto& f) { lv2_atom_forge_int (&f, -3); }, [] (auto& f) { lv2_atom_forge_int (&f, 0); } },
        { "Long", [] (auto& f) { lv2_atom_forge_long (&f, int64_t { 1 } << 40); }, [] (auto& f) { lv2_atom_forge_long (&f, 0); } },
        { "Float", [] (auto& f) { lv2_atom_forge_float (&f, 0.25f); }, [] (auto& f) { lv2_atom_forge_float (&f, -0.0f); } },
        { "Double", [] (auto& f) { lv2_atom_forge_double (&f, 1.0e-300); }, [] (auto& f) { lv2_atom_forge_double (&f, 0.0); } },
    };
    const auto hosted = instantiate();
    ASSERT_NE (hosted, nullptr);
    hosted->run();

    const auto answerFor = [&] (const std::string& id)
    {
        const auto answer = hosted->askFor (id);
        EXPECT_EQ (answer.size(), 1u);
        return answer.count (id) != 0 ? answer.at (id) : Report { std::numeric_limits<float>::quiet_NaN(), {} };
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        for (const auto& parameter : parameters)
        {
            if (! parameter.isSwitch)
                continue;
            SCOPED_TRACE (parameter.id);
            hosted->setWith (parameter.id, c.on);
            const auto on = answerFor (parameter.id);
            EXPECT_EQ (on.value, 1.0f);
            EXPECT_EQ (on.type, LV2_ATOM__Bool);
            hosted->setWith (parameter.id, c.off);
            EXPECT_EQ (answerFor (parameter.id).value, 0.0f);
        }
    }

    // What is not a number leaves a switch as it is.
    const Case ignored[] {
        { "String", [] (auto& f) { lv2_atom_forge_string (&f, "1", 1); }, [] (auto& f) { lv2_atom_forge_string (&f, "0", 1); } },
        { "NaN", [] (auto& f) { lv2_atom_forge_float (&f, std::numeric_limits<float>::quiet_NaN()); },
          [] (auto& f) { lv2_atom_forge_double (&f, std::numeric_limits<double>::quiet_NaN()); } },
    };
    for (const auto& c : ignored)
    {
        SCOPED_TRACE (c.type);
        hosted->setWith ("band1On", c.on);
        EXPECT_EQ (answerFor ("band1On").value, 0.0f);
        hosted->set ({ { "band1On", 1.0f } }, parameters);
        hosted->setWith ("band1On", c.off);
        EXPECT_EQ (answerFor ("band1On").value, 1.0f);
        hosted->set ({ { "band1On", 0.0f } }, parameters);
    }

    // And the band itself follows: at +12 dB a bell lifts a tone at its centre by 12 dB.
    hosted->set ({ { "band2Gain", 12.0f } }, parameters);
    const auto settledGain = [&]
    {
        for (int block = 0; block < 40; ++block)
            hosted->gainAt (600.0f);
        return hosted->gainAt (600.0f);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        hosted->setWith ("band2On", c.on);
        EXPECT_NEAR (settledGain(), 12.0f, 0.5f);
        hosted->setWith ("band2On", c.off);
        EXPECT_NEAR (settledGain(), 0.0f, 0.05f);
    }
}

namespace
{
/** A state that the build before the switches were atom:Bool saved as a host saves one (Ardour
    keeps one such folder per plug-in in its session), with these values set; every other
    parameter at its default. */
const char* const stateBeforeBoolSwitches = "lv2-state-before-bool-switches";
const Values valuesInThatState { { "band1On", 1.0f }, { "band3On", 1.0f }, { "band2Dyn", 1.0f }, { "band4Dyn", 1.0f }, { "bypass", 1.0f },
                                 { "band1Gain", -6.5f }, { "band3Freq", 4100.0f }, { "output", -1.5f } };
} // namespace

TEST_F (Lv2Protocol, AStateSavedBeforeTheSwitchesWereBoolsRestoresThem)
{
    const auto folder = juce::File (TARNWELL_TEST_FIXTURES).getChildFile (stateBeforeBoolSwitches);
    // TARNWELL_WRITE_LV2_STATE_FIXTURE=1 writes the state afresh, for a build that is to be the
    // reference.
    if (juce::SystemStats::getEnvironmentVariable ("TARNWELL_WRITE_LV2_STATE_FIXTURE", {}) == "1")
    {
        const auto writer = instantiate();
        ASSERT_NE (writer, nullptr);
        writer->run();
        writer->set (valuesInThatState, parameters);
        auto* state = lilv_state_new_from_instance (plugin, writer->get(), &urids.mapData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, writer->getFeatures());
        ASSERT_NE (state, nullptr);
        ASSERT_TRUE (folder.deleteRecursively());
        EXPECT_EQ (lilv_state_save (world, &urids.mapData, &urids.unmapData, state, nullptr, folder.getFullPathName().toRawUTF8(), "state.ttl"), 0);
        lilv_state_free (state);
        GTEST_SKIP() << "wrote " << folder.getFullPathName();
    }

    auto* state = lilv_state_new_from_file (world, &urids.mapData, nullptr, folder.getChildFile ("state.ttl").getFullPathName().toRawUTF8());
    ASSERT_NE (state, nullptr) << "no state in " << folder.getFullPathName();
    const auto reader = instantiate();
    ASSERT_NE (reader, nullptr);
    reader->run();
    lilv_state_restore (state, reader->get(), nullptr, nullptr, 0, reader->getFeatures());
    lilv_state_free (state);
    {
        SCOPED_TRACE ("announcement after the restore");
        expectEveryParameter (reader->run(), parameters, valuesInThatState);
    }
    SCOPED_TRACE ("answer after the restore");
    expectEveryParameter (reader->askFor(), parameters, valuesInThatState);
}

// A host that has loaded and activated instances without touching them, and opens no editor: the
// plug-in's threads sleep. The parameter trees flush on timers that slow to twice a second while
// nothing changes, so each instance adds a few wake-ups a second; a thread that looked for work
// every millisecond would add a thousand. (This host, unlike JUCE's, runs no worker of its own.)
TEST_F (Lv2Protocol, InstancesNobodyTouchesLetEveryThreadSleep)
{
    using namespace std::chrono_literals;
    std::vector<std::unique_ptr<HostedInstance>> instances;
    for (int i = 0; i < 4; ++i)
    {
        instances.push_back (instantiate());
        ASSERT_NE (instances.back(), nullptr);
        instances.back()->run();
    }
    std::this_thread::sleep_for (3s);
    for (const auto& awake : tarnwell::test::threadsWakingMoreThan (200, 2s))
        ADD_FAILURE() << awake << " in 2 s";
}
