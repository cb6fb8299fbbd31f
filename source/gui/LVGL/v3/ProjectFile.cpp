#include "gui/LVGL/v3/ProjectFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "common/BoundedJson.hpp"
#include "common/Console.hpp"
#include "common/Logger.hpp"
#include "common/MessageReaders.hpp"
#include "common/NewFile.hpp"
#include "common/ProcessEndGate.hpp"
#include "common/RegularFile.hpp"
#include "common/SequencerLimits.hpp"
#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/PresetReader.hpp"

namespace GUI::V3 {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------- writing

json parameterValues(const PresetModule& module)
{
    json values = module.otherValues.is_object() ? module.otherValues : json::object();
    for (const PresetParameter& parameter : module.params) {
        if (const auto* select = std::get_if<PresetSelectParameter>(&parameter)) {
            values[select->key] = select->value;
        } else if (const auto* knob = std::get_if<PresetKnobParameter>(&parameter)) {
            values[knob->key] = knob->value;
        } else if (const auto* envelope = std::get_if<PresetADSRParameter>(&parameter)) {
            // Beside the other values, where the engine reads them too.
            values["attack"] = envelope->attack;
            values["decay"] = envelope->decay;
            values["sustain"] = envelope->sustain;
            values["release"] = envelope->release;
        }
    }
    return values;
}

template <typename Descriptor> json placedDescriptor(const char* type, const Descriptor& parameter)
{
    return json{{"type", type}, {"name", parameter.name}, {"x", parameter.x}, {"y", parameter.y}};
}

json parameterDescriptors(const PresetModule& module)
{
    json descriptors = module.otherDescriptors.is_object() ? module.otherDescriptors : json::object();
    for (const PresetParameter& parameter : module.params) {
        if (const auto* select = std::get_if<PresetSelectParameter>(&parameter)) {
            json descriptor = placedDescriptor("select", *select);
            descriptor["options"] = select->options;
            descriptors[select->key] = std::move(descriptor);
        } else if (const auto* knob = std::get_if<PresetKnobParameter>(&parameter)) {
            json descriptor = placedDescriptor("knob", *knob);
            descriptor["min"] = knob->min;
            descriptor["max"] = knob->max;
            descriptor["default"] = knob->defaultValue;
            descriptors[knob->key] = std::move(descriptor);
        } else if (const auto* envelope = std::get_if<PresetADSRParameter>(&parameter)) {
            descriptors[envelope->key] = placedDescriptor("adsr", *envelope);
        }
    }
    return descriptors;
}

json noteToJson(const Note& note)
{
    return json{{"active", note.active},
                {"value", note.value},
                {"velocity", note.velocity},
                {"durationStep", note.durationStep}};
}

json subdivisionToJson(const Subdivision& subdivision)
{
    json notes = json::array();
    for (const Note& note : subdivision.notes) {
        notes.push_back(noteToJson(note));
    }
    return json{{"subdivision", subdivision.subdivision},
                {"mute", subdivision.mute},
                {"solo", subdivision.solo},
                {"notes", std::move(notes)}};
}

json circleToJson(const Circle& circle)
{
    json subdivisions = json::array();
    for (const Subdivision& subdivision : circle.subdivisions) {
        subdivisions.push_back(subdivisionToJson(subdivision));
    }
    return json{{"mute", circle.mute}, {"solo", circle.solo}, {"subdivisions", std::move(subdivisions)}};
}

json sequenceToJson(const Sequence& sequence)
{
    json circles = json::array();
    for (const Circle& circle : sequence.circles) {
        circles.push_back(circleToJson(circle));
    }
    return json{{"noteMode", sequence.noteMode}, {"circles", std::move(circles)}};
}

json patternToJson(const Pattern& pattern)
{
    json sequences = json::array();
    for (const Sequence& sequence : pattern.sequences) {
        sequences.push_back(sequenceToJson(sequence));
    }
    return json{{"id", pattern.id}, {"sequences", std::move(sequences)}};
}

// ---------------------------------------------------------------- reading

[[noreturn]] void throwOutOfRange(const json& value, const char* key)
{
    throw json::type_error::create(302, "number " + value.dump() + " is out of range for \"" + key + "\"", &value);
}

enum class Booleans { Refused, AsZeroOrOne };

// A required unsigned field: any JSON number that fits T (fractions cut toward
// zero), and a boolean as 0 or 1 where the field accepts it.
template <typename T> T readUnsigned(const json& object, const char* key, Booleans booleans)
{
    const json& value = object.at(key);
    if (booleans == Booleans::AsZeroOrOne && value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    const std::uint64_t number = Common::readUInt64(value);
    if (number > std::numeric_limits<T>::max()) {
        throwOutOfRange(value, key);
    }
    return static_cast<T>(number);
}

// "patterns" and "instruments" may be absent or null; otherwise an array.
const json& optionalArray(const json& root, const char* key)
{
    static const json none = json::array();
    const json* value = Common::findKey(root, key);
    return value == nullptr || value->is_null() ? none : Common::requireArray(root, key);
}

const json& refusedBeyond(const json& array, const char* key, std::size_t limit)
{
    if (array.size() > limit) {
        throw json::out_of_range::create(408,
                                         std::string("\"") + key + "\" holds " + std::to_string(array.size())
                                             + " entries, more than " + std::to_string(limit),
                                         &array);
    }
    return array;
}

const json& boundedArray(const json& root, const char* key, std::size_t limit)
{
    return refusedBeyond(optionalArray(root, key), key, limit);
}

// A required array of at most `limit` elements: no more than the screens make.
const json& requireBoundedArray(const json& object, const char* key, std::size_t limit)
{
    return refusedBeyond(Common::requireArray(object, key), key, limit);
}

Note noteFromJson(const json& object)
{
    return Note{.active = Common::readBool(object, "active"),
                .value = readUnsigned<std::uint8_t>(object, "value", Booleans::AsZeroOrOne),
                .velocity = readUnsigned<std::uint8_t>(object, "velocity", Booleans::AsZeroOrOne),
                .durationStep = readUnsigned<std::uint8_t>(object, "durationStep", Booleans::AsZeroOrOne)};
}

Subdivision subdivisionFromJson(const json& object)
{
    Subdivision subdivision;
    subdivision.subdivision = readUnsigned<std::uint32_t>(object, "subdivision", Booleans::AsZeroOrOne);
    if (subdivision.subdivision > Common::kMaxSubdivisionSteps) {
        throwOutOfRange(object.at("subdivision"), "subdivision");
    }
    subdivision.mute = Common::readBool(object, "mute");
    subdivision.solo = Common::readBool(object, "solo");
    for (const json& note : requireBoundedArray(object, "notes", Common::kMaxSubdivisionSteps)) {
        subdivision.notes.push_back(noteFromJson(note));
    }
    return subdivision;
}

Circle circleFromJson(const json& object)
{
    Circle circle;
    circle.mute = Common::readBool(object, "mute");
    circle.solo = Common::readBool(object, "solo");
    for (const json& subdivision : requireBoundedArray(object, "subdivisions", Common::kMaxCircleSubdivisions)) {
        circle.subdivisions.push_back(subdivisionFromJson(subdivision));
    }
    return circle;
}

Sequence sequenceFromJson(const json& object)
{
    Sequence sequence;
    sequence.noteMode = readUnsigned<std::uint8_t>(object, "noteMode", Booleans::AsZeroOrOne);
    for (const json& circle : requireBoundedArray(object, "circles", Common::kMaxCircles)) {
        sequence.circles.push_back(circleFromJson(circle));
    }
    return sequence;
}

Pattern patternFromJson(const json& object)
{
    Pattern pattern;
    pattern.id = readUnsigned<std::size_t>(object, "id", Booleans::Refused);
    for (const json& sequence : requireBoundedArray(object, "sequences", kMaxProjectTracks)) {
        pattern.sequences.push_back(sequenceFromJson(sequence));
    }
    return pattern;
}

// The library's preset when the stored one names it by file name or by name,
// else the stored copy itself; then the saved values on top.
Preset presetFromJson(const json& stored, const PresetLibrary& library)
{
    if (!stored.is_object()) {
        Common::throwTypeError(stored, "object");
    }
    const json* storedFileName = Common::findKey(stored, "fileName");
    const std::string fileName = storedFileName != nullptr ? Common::readString(*storedFileName) : "";
    const json* storedName = Common::findKey(stored, "name");
    const std::string name = storedName != nullptr ? Common::readString(*storedName) : fileName;

    const auto& catalogue = library.getPresets();
    const auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const Preset& candidate) {
        return (!fileName.empty() && fileName == candidate.fileName) || (!name.empty() && name == candidate.name);
    });
    Preset preset = found != catalogue.end() ? *found : PresetReader::fromStoredCopy(stored);
    if (preset.fileName.empty()) {
        preset.fileName = fileName;
    }
    if (preset.name.empty()) {
        preset.name = name;
    }
    PresetReader::applySavedValues(preset, stored);
    return preset;
}

ProjectInstrument instrumentFromJson(const json& object, const PresetLibrary& library)
{
    ProjectInstrument instrument;
    instrument.id = readUnsigned<std::size_t>(object, "id", Booleans::Refused);
    instrument.type = Common::readInt(object, "type");
    instrument.preset = presetFromJson(object.at("preset"), library);
    return instrument;
}

// The kept-aside names of the file at `path`: path.bak first, then path.bak.2,
// path.bak.3 and so on.
std::string asideName(const std::string& path, int number)
{
    return number == 1 ? path + ".bak" : path + ".bak." + std::to_string(number);
}

constexpr int kMostAsideNames = 1000;
// Where no second name can be made, a file is copied aside through memory, up
// to this size; a larger one stays where it is and the save is refused.
constexpr std::size_t kCopiedAsideLimit = 1024UL * 1024 * 1024;

// Gives the regular file at `path` a second name, the first free kept-aside
// one, without reading it (an unloadable file may be of any size); an earlier
// copy is never replaced. Empty, with `error` clear, where the system offers
// no such name (a file system without links, a file of another user).
std::optional<std::string> linkAside(const std::string& path, std::error_code& error)
{
    for (int number = 1; number <= kMostAsideNames; ++number) {
        const std::string name = asideName(path, number);
        if (::link(path.c_str(), name.c_str()) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            const bool unsupported = errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK;
            error = unsupported ? std::error_code() : std::error_code(errno, std::generic_category());
            return std::nullopt;
        }
    }
    error = std::make_error_code(std::errc::file_exists); // every name is taken
    return std::nullopt;
}

// Copies the file at `path`, whole, to the first free kept-aside name with
// the permission bits `mode`, and gives that name; an earlier copy is never
// replaced. Only a regular file can hold a project worth keeping: nothing is
// copied from anything else, nor when there is no file. A file larger than a
// project file can be is given a second name instead, which needs no memory
// and no room on the disk. Sets `error` when the copy fails.
std::optional<std::string> keepAside(const std::string& path, std::optional<mode_t> mode, std::error_code& error)
{
    error.clear();
    Common::RegularFile old(path);
    if (old.status() == Common::RegularFile::Status::NotRegular || (!old.isOpen() && old.systemError() == ENOENT)) {
        return std::nullopt;
    }
    if (!old.isOpen()) {
        error = std::error_code(old.systemError(), std::generic_category());
        return std::nullopt;
    }
    std::string text;
    bool read = old.readAll(text, kProjectFileLimit);
    if (!read && old.status() == Common::RegularFile::Status::TooLarge) {
        if (std::optional<std::string> linked = linkAside(path, error); linked || error) {
            return linked;
        }
        read = old.readAll(text, kCopiedAsideLimit);
    }
    if (!read) {
        error = std::error_code(old.systemError(), std::generic_category());
        return std::nullopt;
    }
    Common::NewFile copy(path, error);
    if (error || (mode && !copy.setMode(*mode, error)) || !copy.writeAndClose(text, error)) {
        return std::nullopt;
    }
    for (int number = 1; number <= kMostAsideNames; ++number) {
        const std::string name = asideName(path, number);
        if (copy.placeWithoutReplacing(name, error)) {
            return name;
        }
        if (error != std::errc::file_exists) {
            return std::nullopt;
        }
    }
    return std::nullopt; // every name is taken: error says so
}

// As many links as the system itself follows in one path.
constexpr int kMostLinkHops = 40;

// The file a save of `path` replaces: `path` itself, or, when `path` is a link
// of the running user's that leads through links of the user's to a regular
// file of the user's, that file, so that the link stays a link. Any other link
// is replaced as a file would be, never written through.
std::filesystem::path fileToReplace(const std::filesystem::path& path)
{
    std::filesystem::path current = path;
    for (int hop = 0; hop <= kMostLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
            return path;
        }
        if (!S_ISLNK(info.st_mode)) {
            return S_ISREG(info.st_mode) ? current : path;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            return path;
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return path;
}

// What the user set on the regular file a save replaces.
struct ReplacedFile {
    std::optional<mode_t> mode; // none when there is no regular file
    bool writeProtected = false;
};

ReplacedFile replacedFile(const std::filesystem::path& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    // The bits say it for every user, root included, whom access() lets write anything.
    const bool writeProtected = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
        || ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0;
    return {info.st_mode & 07777, writeProtected};
}

} // namespace

json ProjectFile::toJson(const Preset& preset)
{
    json modules = json::array();
    json params = json::object();
    for (const PresetModule& module : preset.modules) {
        modules.push_back(json{{"name", module.name}, {"params", parameterValues(module)}});
        params[module.name] = parameterDescriptors(module);
    }
    return json{{"fileName", preset.fileName},
                {"name", preset.name},
                {"modules", std::move(modules)},
                {"params", std::move(params)}};
}

json ProjectFile::toJson(const Project& project)
{
    json patterns = json::array();
    for (const Pattern& pattern : project.patterns) {
        patterns.push_back(patternToJson(pattern));
    }
    json instruments = json::array();
    for (const ProjectInstrument& instrument : project.instruments) {
        instruments.push_back(
            json{{"id", instrument.id}, {"type", instrument.type}, {"preset", toJson(instrument.preset)}});
    }
    json playbackOrder = json::array();
    for (const std::size_t index : project.playbackOrder) {
        playbackOrder.push_back(index);
    }
    return json{{"bpm", project.bpm},
                {"playheadPhase", project.playheadPhase},
                {"isPlaying", project.isPlaying},
                {"playbackOrder", std::move(playbackOrder)},
                {"patterns", std::move(patterns)},
                {"instruments", std::move(instruments)}};
}

Project ProjectFile::fromJson(const json& root)
{
    Project project;
    project.playheadPhase = 0.0;
    project.isPlaying = false;
    project.bpm = Common::readUInt64(root.at("bpm"));
    if (Common::findKey(root, "playbackOrder") != nullptr) {
        for (const json& index : Common::requireArray(root, "playbackOrder")) {
            project.playbackOrder.push_back(static_cast<std::size_t>(Common::readUInt64(index)));
        }
    }
    for (const json& pattern : boundedArray(root, "patterns", kMaxProjectPatterns)) {
        project.patterns.push_back(patternFromJson(pattern));
    }
    PresetLibrary& library = *PresetLibrary::getInstance();
    library.loadFromDirectory(PresetLibrary::findPresetsDirectory());
    for (const json& instrument : boundedArray(root, "instruments", kMaxProjectTracks)) {
        project.instruments.push_back(instrumentFromJson(instrument, library));
    }
    return project;
}

std::optional<Project> ProjectFile::load(const std::string& path)
{
    removeAbandonedSaves(path);
    Common::RegularFile file(path);
    std::string text;
    if (!file.isOpen() || !file.readAll(text, kProjectFileLimit)) {
        LOG_ERROR("Impossible d'ouvrir le fichier pour lecture: %s%s", path.c_str(), file.lineDetail().c_str());
        return std::nullopt;
    }
    try {
        const json root = Common::parseBoundedJson(text);
        Project project = fromJson(root);
        LOG_INFO("Projet chargé avec succès: %s", path.c_str());
        return project;
    } catch (const std::exception& error) {
        LOG_ERROR("Erreur lors du chargement du projet: %s", error.what());
        return std::nullopt;
    }
}

void ProjectFile::renameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    std::filesystem::rename(from, to, error);
}

bool ProjectFile::save(const Project& project, const std::string& path, bool copyOldFileAside, RenameFile renameFile)
{
    // A signal meanwhile ends the program once the save is whole.
    const Common::ProcessEndGate::Pass pass = Common::ProcessEndGate::enter();
    std::string text;
    try {
        text = toJson(project).dump(4);
    } catch (const std::exception& error) {
        LOG_ERROR("Erreur lors de la sauvegarde du projet: %s", error.what());
        return false;
    }

    const std::filesystem::path file = fileToReplace(path);
    const ReplacedFile replaced = replacedFile(file);
    if (replaced.writeProtected) {
        LOG_ERROR("Impossible d'ouvrir le fichier pour écriture: %s", (path + ": " + kWriteProtected).c_str());
        return false;
    }
    const auto fail = [&path](const std::error_code& why) {
        LOG_ERROR("Erreur lors de la sauvegarde du projet: %s", (path + ": " + why.message()).c_str());
        return false;
    };
    std::error_code error;
    Common::NewFile written(file, error);
    if (error) {
        LOG_ERROR("Impossible d'ouvrir le fichier pour écriture: %s", path.c_str());
        return false;
    }
    if ((replaced.mode && !written.setMode(*replaced.mode, error)) || !written.writeAndClose(text, error)) {
        return fail(error);
    }
    if (copyOldFileAside) {
        // A copy rather than a rename: the old file stays in place until the
        // new one replaces it in one step.
        const std::optional<std::string> asidePath = keepAside(file.string(), replaced.mode, error);
        if (error) {
            return fail(error);
        }
        if (asidePath) {
            Common::Console::out("Projet illisible conservé dans: ", *asidePath);
        }
    }
    renameFile(written.temporaryPath(), file, error);
    if (error) {
        return fail(error);
    }
    written.markPlaced();
    if (!Common::NewFile::syncFolderOf(file, error)) {
        return fail(error);
    }
    LOG_INFO("Projet sauvegardé avec succès: %s", path.c_str());
    return true;
}

void ProjectFile::removeAbandonedSaves(const std::string& path)
{
    Common::NewFile::removeAbandoned(path);
    if (const std::filesystem::path file = fileToReplace(path); file != path) {
        Common::NewFile::removeAbandoned(file);
    }
}

} // namespace GUI::V3
