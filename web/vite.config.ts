import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { clientApiPlugin } from "./build-tools/clientApi";
import { contentSecurityPolicyPlugin } from "./build-tools/contentSecurityPolicy";

// Build-time settings come from TOLVAR_* environment variables (see README).
// The built client goes to the repository's dist/, which the shell's build embeds,
// with dist/client-api: the service it calls, for the launcher.
export default defineConfig({
  plugins: [
    react(),
    contentSecurityPolicyPlugin({
      apiBaseUrl: process.env.TOLVAR_API_BASE_URL,
      authDomain: process.env.TOLVAR_FIREBASE_AUTH_DOMAIN,
      tileUrl: process.env.TOLVAR_TILE_URL,
    }),
    clientApiPlugin(process.env.TOLVAR_API_BASE_URL),
  ],
  envPrefix: ["TOLVAR_"],
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 4096,
    // A screen's file is fetched with the files it shares with other screens
    // at once (module preload links), not one after the other. Every engine
    // the client runs in knows module preloads: no polyfill, no inline script.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // Screens come in files of their own (dynamic imports); a file made
        // for a feature's folder is named after the feature, not "index".
        codeSplitting: {
          groups: [
            { name: "react", test: /node_modules[\\/](react|react-dom|scheduler|react-router)[\\/]/ },
            { name: "icons", test: /node_modules[\\/]lucide-react[\\/]/ },
          ],
        },
        chunkFileNames: (chunk) => {
          const feature = chunk.facadeModuleId?.match(/\/features\/([^/]+)\/index\.tsx?$/);
          return `assets/${feature ? feature[1] : "[name]"}-[hash].js`;
        },
      },
    },
  },
});
