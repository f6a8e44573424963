import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

// Build-time settings come from TOLVAR_* environment variables (see README).
// The built client goes to the repository's dist/, which the shell's build embeds.
export default defineConfig({
  plugins: [react()],
  envPrefix: ["TOLVAR_"],
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 4096,
    modulePreload: false,
  },
});
