import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { contentSecurityPolicyPlugin } from "./build/contentSecurityPolicy";

// Build-time settings come from TOLVAR_* environment variables (see README).
// The built client goes to the repository's dist/, which the shell's build embeds.
export default defineConfig({
  plugins: [
    react(),
    contentSecurityPolicyPlugin({
      apiBaseUrl: process.env.TOLVAR_API_BASE_URL,
      authDomain: process.env.TOLVAR_FIREBASE_AUTH_DOMAIN,
      tileUrl: process.env.TOLVAR_TILE_URL,
    }),
  ],
  envPrefix: ["TOLVAR_"],
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 4096,
    modulePreload: false,
  },
});
