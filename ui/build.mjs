// Builds the page into the folder given on the command line:
//
//   node build.mjs <out> <version>
//
// <out> then holds /index.html and, under /assets/, the script (one ES
// module), the style sheet, the logo and the three Figtree fonts, each named
// with an 8-character hash of its content and referred to by that absolute
// path; the page preloads the fonts. The files are made in a fresh folder beside <out> that then takes its
// place, so <out> only ever holds the files of one build.

import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

// The style sheet names each font by its file in the font package.
const fontNames = new Map([
  ['@expo-google-fonts/figtree/400Regular/Figtree_400Regular.ttf', 'Figtree-Regular'],
  ['@expo-google-fonts/figtree/500Medium/Figtree_500Medium.ttf', 'Figtree-Medium'],
  ['@expo-google-fonts/figtree/600SemiBold/Figtree_600SemiBold.ttf', 'Figtree-SemiBold'],
]);

function servedPath(name, extension, bytes) {
  const hash = createHash('sha256').update(bytes).digest('base64url').slice(0, 8);
  return `/assets/${name}-${hash}${extension}`;
}

// Gives each font of the style sheet its served name and adds it to `files`.
function fontFiles(files) {
  return {
    name: 'font-files',
    setup(build) {
      build.onResolve({ filter: /\.ttf$/ }, async ({ path: request }) => {
        const name = fontNames.get(request);
        if (!name) return { errors: [{ text: `unknown font file ${request}` }] };
        const bytes = await readFile(require.resolve(request));
        const served = servedPath(name, '.ttf', bytes);
        files.set(served, bytes);
        return { path: served, external: true };
      });
    },
  };
}

async function bundle(entry, options) {
  const result = await esbuild.build({
    entryPoints: [path.join(here, entry)],
    bundle: true,
    minify: true,
    write: false,
    outdir: path.join(here, 'dist'),
    ...options,
  });
  if (result.outputFiles.length !== 1) throw new Error(`${entry} bundled into ${result.outputFiles.length} files`);
  return result.outputFiles[0].contents;
}

// The page's text waits for its fonts (font-display: block), which the style
// sheet alone would only ask for once it has been parsed and laid out:
// preloaded, they are asked for with the style sheet and the script.
function fontPreloads(files) {
  return [...files.keys()]
    .filter((assetPath) => assetPath.endsWith('.ttf'))
    .map((assetPath) => `\n    <link rel="preload" href="${assetPath}" as="font" type="font/ttf" crossorigin>`)
    .join('');
}

function replaceOnce(text, from, to) {
  const parts = text.split(from);
  if (parts.length !== 2) throw new Error(`index.html must name ${from} exactly once`);
  return parts.join(to);
}

async function buildPage(version) {
  const files = new Map(); // asset path -> bytes

  const script = await bundle('src/main.js', { format: 'esm', define: { TESSARINDLE_VERSION: JSON.stringify(version) } });
  const scriptPath = servedPath('index', '.js', script);
  files.set(scriptPath, script);

  const style = await bundle('src/styles.css', { plugins: [fontFiles(files)] });
  const stylePath = servedPath('index', '.css', style);
  files.set(stylePath, style);

  const logo = await readFile(path.join(here, 'src/tessarindle_logo.png'));
  const logoPath = servedPath('tessarindle_logo', '.png', logo);
  files.set(logoPath, logo);

  let html = await readFile(path.join(here, 'index.html'), 'utf8');
  html = replaceOnce(html, 'src="/src/main.js"', `src="${scriptPath}"`);
  html = replaceOnce(html, 'href="/src/styles.css">', `href="${stylePath}">${fontPreloads(files)}`);
  html = replaceOnce(html, 'src="/src/tessarindle_logo.png"', `src="${logoPath}"`);
  files.set('/index.html', Buffer.from(html, 'utf8'));
  return files;
}

async function writeOutput(out, files) {
  await mkdir(path.dirname(out), { recursive: true });
  const staging = await mkdtemp(`${out}.build-`);
  try {
    for (const [assetPath, bytes] of files) {
      const target = path.join(staging, assetPath);
      await mkdir(path.dirname(target), { recursive: true });
      await writeFile(target, bytes);
    }
    await rm(out, { recursive: true, force: true });
    await rename(staging, out);
  } catch (error) {
    await rm(staging, { recursive: true, force: true });
    throw error;
  }
}

const [out, version] = process.argv.slice(2);
if (!out || !version) {
  console.error('usage: node build.mjs <out> <version>');
  process.exit(2);
}
try {
  await writeOutput(path.resolve(out), await buildPage(version));
} catch (error) {
  console.error(`build.mjs: ${error.message}`);
  process.exit(1);
}
