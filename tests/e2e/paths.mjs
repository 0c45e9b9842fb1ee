// The built programs the tests drive: from the build folder named by
// TESSARINDLE_BUILD_DIR (scripts/test sets it for its preset), else
// build/default of this repository.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(repository, process.env.TESSARINDLE_BUILD_DIR ?? 'build/default');
export const programBinary = path.join(buildDir, 'tessarindle');
export const demoBackendBinary = path.join(buildDir, 'tests', 'demo_backend');
export const artifactsDir = path.join(buildDir, 'test-artifacts');
