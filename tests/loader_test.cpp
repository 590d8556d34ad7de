// The scene loader refuses bad files whole, naming the file, the place and the fault.
#include "engine/engine.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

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
        f.field("needed", needed, hop::Access::Required);
        f.field("list", list);
        f.field("secret", secret, hop::Access::Private);
        f.field("label", label);
        f.operation("Go", [] {});
    }
};
HOPLARK_BEHAVIOUR(LoaderProbe);

struct LoaderTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("hoplark-loader-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir / "templates"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

const char* kGoodObject =
    R"({"name": "A", "behaviours": [{"type": "LoaderProbe", "needed": "A", "speed": 2}]})";

TEST_F(LoaderTest, RefusesBadFilesNamingFilePlaceAndFault) {
    struct Case {
        const char* what;
        std::string text;
        std::string place; // the JSON path or line expected in the message
        std::string fault;
    };
    auto scene = [](const std::string& objects) { return R"({"objects": [)" + objects + "]}"; };
    auto probe = [](const std::string& fields) {
        return R"({"name": "A", "behaviours": [{"type": "LoaderProbe", "needed": "A")" + fields +
               "}]}";
    };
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
        {"unknown deployment setting", scene(probe(R"(, "label": {"setting": "gameScen"})")),
         "/objects/0/behaviours/0/label/setting", "no deployment setting named \"gameScen\""},
        {"setting reference with other keys",
         scene(probe(R"(, "label": {"setting": "gameScene", "or": "x"})")),
         "/objects/0/behaviours/0/label/or", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hop::test::HeadlessGame game("tests/scenes/loader_base.json");
        std::size_t before = game.world().liveObjectCount();
        std::string path = write("bad.json", c.text);
        try {
            game.engine().loadScene(path);
            ADD_FAILURE() << "loaded a bad file";
        } catch (const hop::LoadError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find(path), std::string::npos) << m;
            EXPECT_NE(m.find(c.place), std::string::npos) << m;
            EXPECT_NE(m.find(c.fault), std::string::npos) << m;
        }
        // Nothing of the bad file stays, and the old scene runs on.
        EXPECT_EQ(game.world().liveObjectCount(), before);
        EXPECT_TRUE(game.find("Probe").alive());
        game.frames(3);
    }
}

TEST_F(LoaderTest, BadTemplateFileIsNamedAndNothingStays) {
    write("templates/broken.json", R"({"object": {"name": "T", "layer": "Nope"}})");
    std::string path = write(
        "uses.json", R"({"objects": [)" + std::string(kGoodObject).substr(0, 0) +
                         R"({"name": "A", "behaviours": [{"type": "LoaderProbe", "needed": "A",
                                                 "target": {"template": "broken"}}]}]})");
    hop::test::HeadlessGame game("tests/scenes/loader_base.json");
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

TEST_F(LoaderTest, ReadsValuesReferencesAndTemplates) {
    write("templates/thing.json", R"({"object": {"name": "Thing", "scale": 2}})");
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
    ASSERT_EQ(p->list.size(), 3u);
    EXPECT_FALSE(p->list[2].alive());
    EXPECT_EQ(p->target.localScale(), (hop::Vec3{2, 2, 2}));
    // Templates stay out of the scene until copied.
    EXPECT_FALSE(game.find("Thing").alive());
    EXPECT_EQ(game.find("C").position(), (hop::Vec3{6, 5, 0}));
    EXPECT_FALSE(game.find("C").activeInHierarchy());
}

} // namespace
