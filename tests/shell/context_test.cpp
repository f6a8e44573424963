// The compiled-in application context and its pieces.

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "fw/gtk/app.hpp"
#include "fw/z85.hpp"
#include "tolvar/config/app_context.hpp"
#include "tolvar/embedded_assets.hpp"

namespace {

using tolvar::config::buildAppContext;
using tolvar::config::embeddedAssetParts;

// buildAppContext over the embedded asset parts gives the compiled-in context. The test pins its
// identity, security flags, build paths, bundle settings, package info and the presence of assets.
TEST(AppContext, IdentityPackageAndConfiguration) {
  fw::AppContext ctx = buildAppContext(embeddedAssetParts());
  const auto& c = ctx.config;
  EXPECT_EQ(c.productName, "Tolvar");
  EXPECT_EQ(c.mainBinaryName, "Tolvar");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.moxalabs.tolvarai.desktop");
  EXPECT_FALSE(c.schema.has_value());

  // Equal texts, separate values.
  ASSERT_NE(c.productName->data(), c.mainBinaryName->data());

  EXPECT_FALSE(c.app.security.csp.has_value());
  EXPECT_FALSE(c.app.security.devCsp.has_value());
  EXPECT_FALSE(c.app.security.freezePrototype);
  EXPECT_FALSE(c.app.withGlobalApi);
  EXPECT_FALSE(c.app.trayIcon);
  EXPECT_TRUE(c.plugins.empty());

  // ASSERT comes before the port is read, so an absent devUrl stops the test instead of
  // dereferencing an empty optional.
  ASSERT_TRUE(c.build.devUrl.has_value());
  EXPECT_EQ(c.build.devUrl->port(), 3000);
  ASSERT_TRUE(c.build.frontendDist.has_value());
  // std::get throws if frontendDist holds its other alternative, which fails the test there.
  EXPECT_EQ(std::get<std::string>(*c.build.frontendDist), "../dist");

  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                       "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(std::holds_alternative<fw::FixedRuntime>(c.bundle.windows.webviewInstallMode));
  EXPECT_EQ(c.bundle.linux.rpm.release, "1");
  EXPECT_EQ(c.bundle.macOs.minimumSystemVersion, "10.13");
  EXPECT_EQ(c.bundle.macOs.dmg.windowWidth, 660u);
  EXPECT_EQ(c.bundle.macOs.dmg.windowHeight, 400u);
  EXPECT_EQ(c.bundle.macOs.dmg.appPosition.x, 180u);
  EXPECT_EQ(c.bundle.macOs.dmg.applicationFolderPosition.x, 480u);
  EXPECT_EQ(c.bundle.ios.minimumSystemVersion, "15.0");

  EXPECT_EQ(ctx.packageInfo.name, "Tolvar");
  // SemVer compares all five fields; the two empty strings mean no pre-release and no build part.
  EXPECT_EQ(ctx.packageInfo.version, (fw::SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(ctx.packageInfo.authors, "Moxa Labs");
  EXPECT_EQ(ctx.packageInfo.description, "Tolvar AI desktop app");
  EXPECT_EQ(ctx.packageInfo.packageName, "tolvar-desktop");

  EXPECT_FALSE(ctx.appIconBytes.has_value());
  EXPECT_FALSE(ctx.globalScripts.has_value());
  ASSERT_TRUE(ctx.authority);
  ASSERT_TRUE(ctx.assets);
  // The asset table must contain /index.html, the page the main window's url points to.
  EXPECT_TRUE(ctx.assets->getAsset("/index.html").has_value());
}

// Comparing with a default-built definition that sets only seven fields proves that no other field
// departs from its default.
TEST(AppContext, OneMainWindowDefinitionDepartingInSevenFields) {
  fw::AppContext ctx = buildAppContext(embeddedAssetParts());
  ASSERT_EQ(ctx.config.app.windows.size(), 1u);
  const fw::WindowDefinition& main = ctx.config.app.windows.front();

  fw::WindowDefinition expected;  // every other field at its default
  expected.create = false;
  expected.center = true;
  expected.width = 1280;
  expected.height = 820;
  expected.minWidth = 900;
  expected.minHeight = 600;
  expected.title = "Tolvar AI";
  EXPECT_EQ(main, expected);
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(std::get<fw::AppPath>(main.url).path, "index.html");
}

// A width or height of zero or less falls back to 32 × 32. Any other size is produced exactly,
// including non-square 16 × 24.
TEST(DefaultWindowIcon, RequestedAtSystemSizeOr32) {
  auto icons = tolvar::config::iconResources();
  struct Case {
    int w, h;
    std::uint32_t expectW, expectH;
  };
  for (Case c : {Case{0, 0, 32, 32}, Case{-5, 0, 32, 32}, Case{48, 48, 48, 48}, Case{16, 24, 16, 24},
                 Case{256, 256, 256, 256}}) {
    auto icon = tolvar::config::loadDefaultWindowIcon(c.w, c.h, icons);
    ASSERT_TRUE(icon.has_value()) << c.w << "x" << c.h;
    EXPECT_EQ(icon->width, c.expectW);
    EXPECT_EQ(icon->height, c.expectH);
    // Four bytes per pixel, e.g. 48 × 48 × 4 = 9216. Widening to size_t first keeps the product
    // from being computed in 32 bits.
    EXPECT_EQ(icon->rgba.size(), std::size_t{c.expectW} * c.expectH * 4);
  }
  // The program's own start-up takes the 32 × 32 form.
  auto ctx = buildAppContext(embeddedAssetParts());
  ASSERT_TRUE(ctx.defaultWindowIcon.has_value());
  EXPECT_EQ(ctx.defaultWindowIcon->width, 32u);
}

// An empty resource list, bytes that are not a PNG, and an out-of-range size all give nullopt
// rather than a fatal stop.
TEST(DefaultWindowIcon, MissingOrUnusableImagesLeaveItAbsent) {
  using tolvar::config::IconResource;
  EXPECT_FALSE(tolvar::config::loadDefaultWindowIcon(0, 0, {}).has_value());

  static const std::uint8_t notPng[] = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
  // One entry of size 32 whose bytes are not an image.
  std::array<IconResource, 1> broken{{{32, notPng}}};
  EXPECT_FALSE(tolvar::config::loadDefaultWindowIcon(0, 0, broken).has_value());

  // A size far out of range.
  EXPECT_FALSE(tolvar::config::loadDefaultWindowIcon(100000, 100000, tolvar::config::iconResources()).has_value());
}

// Z85 turns every 4 bytes into 5 characters, so 8 bytes give 10 characters. Decoding must return
// the same bytes.
TEST(Z85, PublishedTestVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(fw::z85Encode(bytes), "HelloWorld");
  auto decoded = fw::z85Decode("HelloWorld");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()));
}

TEST(Z85, RejectsBadLengthsAndCharacters) {
  const std::array<std::uint8_t, 3> three{1, 2, 3};
  // Encoding needs a multiple of 4 bytes, and decoding a multiple of 5 characters. The '"'
  // character is outside the alphabet.
  EXPECT_FALSE(fw::z85Encode(three).has_value());
  EXPECT_TRUE(fw::z85Decode("Hello").has_value());  // five valid characters decode
  EXPECT_FALSE(fw::z85Decode("Hell").has_value());
  EXPECT_FALSE(fw::z85Decode("Hell\"").has_value());
  EXPECT_FALSE(fw::z85Decode("#####").has_value());  // above 2^32 - 1
}

// A bridge key of 20 characters decodes to 16 bytes. The key must appear in the bridge script, and
// eight builders must yield eight distinct keys.
TEST(AppBuilder, FreshBridgeKeyOfTwentyCharacters) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    auto builder = fw::AppBuilder::createDefault();
    EXPECT_EQ(builder.bridgeKey().size(), 20u);
    EXPECT_TRUE(fw::z85Decode(builder.bridgeKey()).has_value());
    EXPECT_NE(builder.bridgeScript().find(builder.bridgeKey()), std::string::npos);
    keys.insert(builder.bridgeKey());
  }
  EXPECT_EQ(keys.size(), 8u);
}

// Handles nothing and does nothing when invoked, so only registration by name is exercised.
class NamedService final : public fw::Service {
 public:
  NamedService(std::string name, int tag) : name_(std::move(name)), tag(tag) {}
  std::string_view name() const override { return name_; }
  bool handles(std::string_view) const override { return false; }
  void invoke(fw::App&, fw::Invocation) override {}
  std::string name_;
  int tag;
};

TEST(AppBuilder, RegisteringANameAgainReplacesTheService) {
  auto builder = fw::AppBuilder::createDefault();
  EXPECT_TRUE(builder.serviceNames().empty());
  builder.registerService(std::make_unique<NamedService>("notification", 1));
  builder.registerService(std::make_unique<NamedService>("other", 2));
  builder.registerService(std::make_unique<NamedService>("notification", 3));
  // The second "notification" replaces the first and now comes after "other", so replacing also
  // moves the name to the end.
  EXPECT_EQ(builder.serviceNames(), (std::vector<std::string_view>{"other", "notification"}));
}

}  // namespace
