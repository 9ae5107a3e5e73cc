// Builds the page into dist/: one script bundle, the style sheet and the document.
// The native build embeds every file of dist/ under its path.
import { build } from "esbuild";
import { copyFile, mkdir, rm } from "node:fs/promises";

const dist = new URL("./dist/", import.meta.url);
await rm(dist, { recursive: true, force: true });
await mkdir(dist, { recursive: true });

await build({
  entryPoints: ["src/main.ts"],
  outfile: "dist/main.js",
  bundle: true,
  format: "iife",
  target: "es2020",
  minify: true,
  legalComments: "none",
  logLevel: "warning",
});
await copyFile(new URL("./src/style.css", import.meta.url), new URL("main.css", dist));
await copyFile(new URL("./index.html", import.meta.url), new URL("index.html", dist));
