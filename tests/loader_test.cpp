// The scene loader refuses bad files whole, naming the file, the place and the fault.
#include "engine/engine.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A behaviour with a field for several kinds of value the loader reads: numbers, text, single
// references, a list of references, and a private one. The scenes below set these fields by the
// names given in describe, so renaming one there breaks the JSON and the expected messages.
class LoaderProbe : public hop::Behaviour {
public:
    float speed = 0;
    int count = 0;
    hop::Object target;
    hop::Object needed;
    std::vector<hop::Object> list;
    bool secret = false;
    std::string label;
    void describe(hop::Fields& f) override {
        f.field("speed", speed);
        f.field("count", count);
        f.field("target", target);
        // A file that leaves this one out is refused, so the probes in this file's scenes name
        // some object here, often the one that carries the probe. Only the case about the missing
        // reference omits it.
        f.field("needed", needed, hop::Access::Required);
        f.field("list", list);
        // The loader knows this name but will not set it from a file, so the fault reads "set by
        // the code" and not "unknown field".
        f.field("secret", secret, hop::Access::Private);
        f.field("label", label);
        // Gives the probe one operation, so that a button asking for "Stop" finds the behaviour
        // but not the operation.
        f.operation("Go", [] {});
    }
};
HOPLARK_BEHAVIOUR(LoaderProbe);

struct LoaderTest : ::testing::Test {
    // The process id keeps test runs that go on side by side apart. Tests in the same process get
    // the same path one after another, which is why TearDown must remove the folder.
    fs::path dir = fs::temp_directory_path() / ("hoplark-loader-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir / "templates"); }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, so the file is flushed and closed before the path is returned for
    // loading. A name may begin with "templates/", since SetUp has made that folder.
    std::string write(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

const char* kGoodObject =
    R"({"name": "A", "behaviours": [{"type": "LoaderProbe", "needed": "A", "speed": 2}]})";

// Each case loads one faulty file over a running scene. The message must hold the file's path, the
// place and the fault, and the old scene must come through unchanged.
TEST_F(LoaderTest, RefusesBadFilesNamingFilePlaceAndFault) {
    struct Case {
        const char* what;
        std::string text;
        std::string place; // the JSON path or line expected in the message
        std::string fault;
    };
    // Wraps the objects in a one-file scene, so the first object of a case has the place
    // "/objects/0".
    auto scene = [](const std::string& objects) { return R"({"objects": [)" + objects + "]}"; };
    // Writes the openings and then as many closings, so nested(2, "[", "]") gives "[[]]". The text
    // stays balanced, which leaves its depth as the only fault.
    auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    // Builds an array of zeros: numbers(3) gives "[0, 0, 0]". The first zero is written before the
    // loop, so a count below 1 would still give one element.
    auto numbers = [](int count) {
        std::string text = "[0";
        for (int i = 1; i < count; ++i) text += ", 0";
        return text + "]";
    };
    // The fields are pasted in after "needed", so they must start with a comma, as in `, "count":
    // 1.5`. The object names itself as the needed reference, which leaves the added field as the
    // only thing to refuse.
    auto probe = [](const std::string& fields) {
        return R"({"name": "A", "behaviours": [{"type": "LoaderProbe", "needed": "A")" + fields +
               "}]}";
    };
    // The place depends on when the fault is found. Text that fails while it is parsed has only a
    // line, as with the number 1e400; a fault in parsed content has a JSON path. When something is
    // absent, the path is that of its holder: a missing "needed" is reported at
    // "/objects/0/behaviours/0".
    std::vector<Case> cases = {
        {"not JSON", "{\"objects\": [\n  {\"name\": }", "line 2", "not valid JSON"},
        {"unknown behaviour", scene(R"({"name": "A", "behaviours": [{"type": "Nope"}]})"),
         "/objects/0/behaviours/0/type", "unknown behaviour \"Nope\""},
        {"unknown field", scene(probe(R"(, "sped": 1)")), "/objects/0/behaviours/0/sped",
         "unknown field \"sped\""},
        {"wrong type", scene(probe(R"(, "count": 1.5)")), "/objects/0/behaviours/0/count",
         "expected an integer"},
        {"private field", scene(probe(R"(, "secret": true)")), "/objects/0/behaviours/0/secret",
         "set by the code"},
        {"missing required reference",
         scene(R"({"name": "A", "behaviours": [{"type": "LoaderProbe"}]})"),
         "/objects/0/behaviours/0", "missing required reference \"needed\""},
        {"unknown object", scene(probe(R"(, "target": "Ghost")")), "/objects/0/behaviours/0/target",
         "no object named \"Ghost\""},
        {"unknown tag", scene(R"({"name": "A", "tag": "Nope"})"), "/objects/0/tag", "unknown tag"},
        {"unknown layer", scene(R"({"name": "A", "layer": "Nope"})"), "/objects/0/layer",
         "unknown layer"},
        {"unknown template", scene(probe(R"(, "target": {"template": "Nope"})")),
         "/objects/0/behaviours/0/target/template", "unknown template \"Nope\""},
        {"template name leaving the folder", scene(probe(R"(, "target": {"template": "../x"})")),
         "/objects/0/behaviours/0/target/template", "bad template name"},
        {"unknown component", scene(R"({"name": "A", "components": {"laser": {}}})"),
         "/objects/0/components/laser", "unknown component"},
        {"missing asset",
         scene(R"({"name": "A", "components": {"sprite": {"image": "sprites/nope.png"}}})"),
         "/objects/0/components/sprite/image", "missing asset"},
        {"button to a missing operation",
         scene(R"({"name": "A", "behaviours": [{"type": "LoaderProbe", "needed": "A"}],
                   "components": {"button": {"target": "A", "behaviour": "LoaderProbe", "operation": "Stop"}}})"),
         "/objects/0/components/button/target", "does not have"},
        {"object without a name", scene(R"({"tag": "Player"})"), "/objects/0", "needs a \"name\""},
        {"unknown screen anchor", scene(R"({"name": "A", "anchor": "middle"})"),
         "/objects/0/anchor", "anchor must be \"top\" or \"bottom\""},
        {"negative anchor ease", scene(R"({"name": "A", "anchorEase": -1})"),
         "/objects/0/anchorEase", "0 to 60 seconds"},
        {"view below the camera past its height",
         scene(R"({"name": "C", "components": {"camera": {"viewHeight": 10, "viewBelow": 11}}})"),
         "/objects/0/components/camera/viewBelow", "0 to viewHeight"},
        {"unknown deployment setting", scene(probe(R"(, "label": {"setting": "gameScen"})")),
         "/objects/0/behaviours/0/label/setting", "no deployment setting named \"gameScen\""},
        {"setting reference with other keys",
         scene(probe(R"(, "label": {"setting": "gameScene", "or": "x"})")),
         "/objects/0/behaviours/0/label/or", "unknown"},
        {"a key twice", scene(R"({"name": "A", "name": "B"})"), "/objects/0/name",
         "the key \"name\" appears twice"},
        {"a number beyond a double", scene(R"({"name": "A", "position": [1e400, 0]})"), "line 1",
         "number overflow parsing '1e400'"},
        {"arrays nested 100,000 deep", R"({"objects": )" + nested(100000, "[", "]") + "}",
         "/objects/0/0/0/0", "nested deeper than 64 levels"},
        {"children nested 20,000 deep",
         scene(nested(20000, R"({"name": "A", "children": [)", "]}")), "/objects/0/children/0",
         "nested deeper than 64 levels"},
        {"a value of 100,000 numbers",
         scene(R"({"name": "A", "position": )" + numbers(100000) + "}"), "/objects/0/position",
         "expected [x, y] or [x, y, z], found [0, 0, 0"},
    };
    // Each case gets a game of its own, so that whatever one bad file does to the world cannot
    // show up in the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hop::test::HeadlessGame game("tests/scenes/loader_base.json");
        // Counted after the base scene is up and before the bad load, so any object left over from
        // a half-built scene makes the later comparison fail.
        std::size_t before = game.world().liveObjectCount();
        std::string path = write("bad.json", c.text);
        try {
            game.engine().loadScene(path);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would return from
            // the test.
            ADD_FAILURE() << "loaded a bad file";
        } catch (const hop::LoadError& e) {
            std::string m = e.what();
            // The message is cut to 2000 characters for printing only. The search still covers all
            // of it, and a failing case cannot flood the output.
            EXPECT_NE(m.find(path), std::string::npos) << m.substr(0, 2000);
            EXPECT_NE(m.find(c.place), std::string::npos) << m.substr(0, 2000);
            EXPECT_NE(m.find(c.fault), std::string::npos) << m.substr(0, 2000);
            // The array of 100,000 zeros alone is 300,000 characters of JSON, so quoting the whole
            // value would go far past this limit. The path counts towards the size as well.
            EXPECT_LT(m.size(), 1500u) << "a message quotes a whole value";
        }
        // Nothing of the bad file stays, and the old scene runs on.
        EXPECT_EQ(game.world().liveObjectCount(), before);
        // "Probe" belongs to the base scene. Finding it alive and then running three frames shows
        // that the old scene can still be played, not merely that its object count is right.
        EXPECT_TRUE(game.find("Probe").alive());
        game.frames(3);
    }
}

// The page's music comes after the game has started, or not at all: a scene naming it
// loads while its file is away, and every other missing file is still refused.
TEST_F(LoaderTest, AnAssetExpectedLaterMayBeMissing) {
    // Two scenes that differ only in the missing clip they name. One clip is announced to the
    // engine below and the other is not.
    std::string path = write("later.json", R"({"objects": [
        {"name": "Music", "components": {"audio": {"clip": "sounds/later.ogg"}}}]})");
    std::string other = write("other.json", R"({"objects": [
        {"name": "Music", "components": {"audio": {"clip": "sounds/never.ogg"}}}]})");
    hop::test::HeadlessGame game("tests/scenes/loader_base.json");
    // The same file must be refused first; otherwise its later success would not show that
    // expectAssetLater made the difference.
    EXPECT_THROW(game.engine().loadScene(path), hop::LoadError);
    // The name is given as the scene writes it, without the "assets/" that the error message puts
    // in front.
    game.engine().expectAssetLater("sounds/later.ogg");
    game.engine().loadScene(path);
    EXPECT_EQ(game.find("Music").audio()->clip, "sounds/later.ogg");
    try {
        // Expecting one file must not excuse others: this load comes after the announcement and is
        // refused all the same.
        game.engine().loadScene(other);
        ADD_FAILURE() << "loaded a scene whose asset is missing and not expected";
    } catch (const hop::LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("missing asset file assets/sounds/never.ogg"),
                  std::string::npos)
            << e.what();
    }
}

// The scene is sound apart from the template it refers to. The message must therefore name the
// template's file and the place inside it, not the place in the scene that led there.
TEST_F(LoaderTest, BadTemplateFileIsNamedAndNothingStays) {
    write("templates/broken.json", R"({"object": {"name": "T", "layer": "Nope"}})");
    std::string path = write(
        "uses.json", R"({"objects": [)" + std::string(kGoodObject).substr(0, 0) +
                         R"({"name": "A", "behaviours": [{"type": "LoaderProbe", "needed": "A",
                                                 "target": {"template": "broken"}}]}]})");
    hop::test::HeadlessGame game("tests/scenes/loader_base.json");
    // The reference is met while the scene's object is being read, so an object begun before the
    // fault was found would show in this count.
    std::size_t before = game.world().liveObjectCount();
    try {
        game.engine().loadScene(path);
        FAIL() << "loaded a scene with a broken template";
    } catch (const hop::LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("templates/broken.json: /object/layer"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(game.world().liveObjectCount(), before);
}

// Templates that name templates of other files are built as they are named: a chain of
// them is bounded like nesting in one file, and refused whole, before it can use up the
// stack (10,000 files overflowed it).
TEST_F(LoaderTest, AChainOfTemplatesAcrossFilesIsBounded) {
    // Files are read once per process: each chain has names of its own.
    auto chain = [&](int length, const std::string& prefix) {
        // Writes link i of the chain: an object that needs itself and targets template i + 1. The
        // last link has no target, so chain(3, "B") gives B0 -> B1 -> B2 and ends there.
        auto probe = [&](int i) {
            std::string name = prefix + std::to_string(i);
            std::string next = i + 1 < length ? R"(, "target": {"template": ")" + prefix +
                                                    std::to_string(i + 1) + R"("})"
                                              : "";
            return R"({"name": ")" + name +
                   R"(", "behaviours": [{"type": "LoaderProbe", "needed": ")" + name + "\"" + next +
                   "}]}";
        };
        // The whole chain is on disk before any of it is loaded, so a refusal comes from its
        // length and not from a template file that is missing.
        for (int i = 0; i < length; ++i)
            write("templates/" + prefix + std::to_string(i) + ".json",
                  R"({"object": )" + probe(i) + "}");
        // The scene's root object targets link 0, so loading this one file walks the chain from
        // its start.
        return write(prefix + ".json",
                     R"({"objects": [{"name": "Root", "behaviours": [{"type": "LoaderProbe", )"
                     R"("needed": "Root", "target": {"template": ")" +
                         prefix + R"(0"}}]}]})");
    };
    hop::test::HeadlessGame game("tests/scenes/loader_base.json");
    std::size_t before = game.world().liveObjectCount();
    try {
        game.engine().loadScene(chain(10000, "A"));
        FAIL() << "loaded a chain of 10,000 templates";
    } catch (const hop::LoadError& e) {
        // The message shortens the chain to its ends. A32 is the 33rd template, the first one past
        // the bound of 32.
        EXPECT_NE(std::string(e.what()).find("templates name each other more than 32 deep: A0 -> "
                                             "A1 -> ... -> A31 -> A32"),
                  std::string::npos)
            << e.what();
        // The file blamed is the one that holds the reference too many: A31 names A32.
        EXPECT_NE(
            std::string(e.what()).find("templates/A31.json: /object/behaviours/0/target/template"),
            std::string::npos)
            << e.what();
    }
    EXPECT_EQ(game.world().liveObjectCount(), before);
    // A chain of exactly 32 runs from B0 to B31 and must load, which pins the bound from the other
    // side.
    EXPECT_NO_THROW(game.engine().loadScene(chain(32, "B")));
}

// Content that copies itself without end stops at the bound on live objects, naming the
// template, instead of filling memory.
TEST_F(LoaderTest, ATemplateThatCopiesItselfStopsAtTheBoundOnObjects) {
    // The generator's template is the same object again, so each copy brings a generator of its
    // own that can make further copies.
    const std::string gen =
        R"({"name": "Gen", "behaviours": [{"type": "BubbleGen", "prf_Bubble": {"template": "runaway"}}]})";
    write("templates/runaway.json", R"({"object": )" + gen + "}");
    std::string path = write("runaway.json", R"({"objects": [)" + gen + "]}");
    hop::test::HeadlessGame game(path);
    try {
        // The count of frames only makes sure the test ends if the bound is never met. The error
        // is expected out of frame(), while the game is running, not out of the load.
        for (int i = 0; i < 20000; ++i) game.frame();
        FAIL() << "copied without end: " << game.world().liveObjectCount() << " objects";
    } catch (const hop::LoadError& e) {
        // The limit names the template by its object, "Gen", not by its file, "runaway".
        EXPECT_NE(std::string(e.what()).find("a copy of the template \"Gen\" would pass the limit"),
                  std::string::npos)
            << e.what();
    }
    // Reaching the limit is allowed. The copy that would pass it is refused before it is made, so
    // the count may equal the limit but not exceed it.
    EXPECT_LE(game.world().liveObjectCount(), hop::kMaxLiveObjects);
}

// A file that cannot be read is a load error like any other, and the scene runs on.
TEST_F(LoaderTest, FilesThatCannotBeReadAreLoadErrors) {
    // Each path must be refused for what it is before its content is read. Reading /dev/zero would
    // go on without end, and a pipe that nobody writes to would block the test.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/zero", "a device, not a regular file"},
        {dir.string() + "/", "a directory, not a regular file"},
    };
#ifndef __EMSCRIPTEN__ // emscripten's file systems have no pipes and no limit on a name
    // The name is 5005 characters long, more than common file systems take, so the system's own
    // error text is expected in the message.
    cases.push_back({(dir / (std::string(5000, 'x') + ".json")).string(), "File name too long"});
    std::string pipe = (dir / "pipe.json").string();
    // Without the pipe the case below would meet a missing file and report the wrong fault, so the
    // test stops here if it cannot be made.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    cases.push_back({pipe, "a pipe, not a regular file"});
#endif
    hop::test::HeadlessGame game("tests/scenes/loader_base.json");
    for (const auto& [path, fault] : cases) {
        SCOPED_TRACE(fault);
        try {
            game.engine().loadScene(path);
            ADD_FAILURE() << "loaded";
        } catch (const hop::LoadError& e) {
            // Searching backwards from position 0 can only match at the very start, so this asks
            // that the message begin with the path and a colon.
            EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(game.find("Probe").alive());
}

// A bad scene asked for during play is logged, and the scene that asked goes on.
TEST_F(LoaderTest, ABadSceneLoadedDuringPlayKeepsTheCurrentScene) {
    std::string path = write("overflow.json", R"({"objects": [{"name": "A", "scale": 1e400}]})");
    hop::test::HeadlessGame game("tests/scenes/loader_base.json");
    // The scene is asked for through the service the game itself uses. This call must not throw;
    // the outcome is looked at after the next frame.
    game.engine().services().scene->load(path);
    game.frame();
    EXPECT_EQ(game.engine().sceneName(), "loader_base");
    EXPECT_TRUE(game.find("Probe").alive());
    // The caller gets no exception, so the engine keeps the message for it. It must start with the
    // file and line, as a direct load's message does.
    EXPECT_EQ(game.engine().loadFailure().rfind(path + ": line 1", 0), 0u)
        << game.engine().loadFailure();
    const auto& log = game.recorders().log.lines();
    // Both phrases must stand in one line of the log, so that the line telling of the failure also
    // gives its cause.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("scene load failed") != std::string::npos &&
               line.find("number overflow") != std::string::npos;
    }));
    game.frames(3);
}

// The good counterpart to the refusals: one scene that uses forward references, a template, a null
// in a list, a deployment setting and an inactive parent.
TEST_F(LoaderTest, ReadsValuesReferencesAndTemplates) {
    write("templates/thing.json", R"({"object": {"name": "Thing", "scale": 2}})");
    // "A" refers to "B", which comes later in the file, so references must be resolved without
    // regard to the order of the objects.
    std::string path = write("good.json", R"({"objects": [
        {"name": "A", "position": [1, 2], "rotation": 90,
         "behaviours": [{"type": "LoaderProbe", "needed": "B", "speed": 3, "count": 4,
                         "target": {"template": "thing"}, "list": ["A", "B", null],
                         "label": {"setting": "leaderboardId"}}]},
        {"name": "B", "active": false, "children": [{"name": "C", "position": [1, 0]}], "position": [5, 5]}]})");
    hop::test::HeadlessGame game(path);
    LoaderProbe* p = game.behaviour<LoaderProbe>("A");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->speed, 3.0f); // an integer counts as a float
    EXPECT_EQ(p->count, 4);
    EXPECT_EQ(p->label, hop::test::testDeployment().leaderboardId); // named, not copied
    EXPECT_EQ(p->needed, game.find("B"));
    // A null keeps its place in the list as an object that is not alive, so the entries after it
    // would not move up.
    ASSERT_EQ(p->list.size(), 3u);
    EXPECT_FALSE(p->list[2].alive());
    // A single number for the scale sets all three axes. The template's object can be read through
    // the reference even though it is not in the scene.
    EXPECT_EQ(p->target.localScale(), (hop::Vec3{2, 2, 2}));
    // Templates stay out of the scene until copied.
    EXPECT_FALSE(game.find("Thing").alive());
    // C's place is relative to B: (5, 5) plus (1, 0) gives (6, 5), and z is 0 where a file gives
    // only two numbers.
    EXPECT_EQ(game.find("C").position(), (hop::Vec3{6, 5, 0}));
    // C is not marked inactive itself; it is inactive in the hierarchy because its parent B is.
    EXPECT_FALSE(game.find("C").activeInHierarchy());
}

} // namespace
