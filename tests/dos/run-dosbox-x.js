// Runs one DOS session in DOSBox-X, the WebAssembly build of the npm
// package `emulators`, headless under Node. tests/dos/run-dosbox.sh calls
// it with TICK86_EMULATOR=dosbox-x after it has laid out FOLDER.
//
//   node tests/dos/run-dosbox-x.js FOLDER SECONDS
//
// FOLDER holds dosbox.conf, whose [autoexec] runs the programs and ends
// with a command that writes RUNEND.TXT, and the files to put on drive C:.
// The session runs until the shell echoes that last command or SECONDS
// have passed since it started the first program. Its end is watched for on the emulator's console only:
// reading the drive while a program has a file open crashed the emulator
// now and then.
//
// A session that ended: every file of drive C: is copied back into FOLDER.
// A program still running at the time limit: its redirected output is
// still inside the emulator's file buffers, and the drive is not touched.
// The emulator mirrors what DOS writes to standard output on its console,
// so OUT.TXT is taken from there: the bytes written after the shell echoed
// the command line that runs the program.
//
// Exit status: 0 when the session ran (whatever the program did), 3 when
// the emulator itself failed (a WebAssembly fault), 1 for anything else.
// DOSBox-X 8.4.2 failed so, as a program ended soon after the emulator
// started: at the program's exit DOS closes its files, and one of its file
// records was no longer there (a null virtual call in DOS_CloseFile). The
// wait before the program (SETTLE.COM below) makes that rare, and the
// caller runs the session again when it happens.
//
// The package is found in TICK86_NODE_MODULES, by default the build/node
// folder that tools/ensure-deps.sh fills.
"use strict";
const fs = require("fs");
const path = require("path");

const [folder, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText);
if (!folder || !(seconds > 0)) {
    console.error("usage: node run-dosbox-x.js FOLDER SECONDS");
    process.exit(2);
}
const END_MARKER = "RUNEND.TXT";
const POLL_MS = 100;
const SETTLE_MS = 200;
const START_MS = 10000;
const EMULATOR_FAULT = 3;

// The package is written for a browser: it looks for these before loading.
global.window = global;
global.addEventListener = () => {};
global.removeEventListener = () => {};
const modules = process.env.TICK86_NODE_MODULES ||
    path.join(__dirname, "..", "..", "build", "node", "node_modules");
const packageDir = path.join(modules, "emulators");
require(packageDir);
const emulators = global.emulators;
emulators.pathPrefix = path.join(packageDir, "dist") + path.sep;

const conf = fs.readFileSync(path.join(folder, "dosbox.conf"), "utf8");
const files = fs.readdirSync(folder)
    .filter((name) => name !== "dosbox.conf" && !name.endsWith(".log") &&
        fs.statSync(path.join(folder, name)).isFile())
    .map((name) => ({path: name, contents: new Uint8Array(fs.readFileSync(path.join(folder, name)))}));
const endCommand = conf.split(/\r?\n/).find((line) => line.includes(END_MARKER));
if (!endCommand) {
    console.error(`dosbox.conf: no command that writes ${END_MARKER}`);
    process.exit(2);
}
// The line the shell echoes before it runs the first program.
const commandLine = conf.split(/\r?\n/).find((line) => /^[A-Z0-9_-]+\.COM\b/.test(line));

// The session waits a second before that program: a program that ended
// within the emulator's first moments crashed it as DOS closed the
// program's redirected output, nearly every time for one that ends at
// once. Half a second was not enough on a loaded machine (the stack
// overflow test, which ends within milliseconds, crashed 16 and 9 tries
// in two sets of 10 runs with it, none in 20 runs with a second). SETTLE.COM is the wait:
// mov ah,86h; mov cx,000Fh; mov dx,4240h; int 15h (the BIOS waits CX:DX =
// 1000000 microseconds); ret.
const SETTLE = {name: "SETTLE.COM",
    bytes: [0xB4, 0x86, 0xB9, 0x0F, 0x00, 0xBA, 0x40, 0x42, 0xCD, 0x15, 0xC3]};
const sessionConf = commandLine ?
    conf.replace(commandLine, `${SETTLE.name}\n${commandLine}`) : conf;
files.push({path: SETTLE.name, contents: new Uint8Array(SETTLE.bytes)});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The names of the files on drive C:, the emulator's current folder.
async function driveFiles(ci) {
    const tree = await ci.fsTree();
    return (tree.nodes || []).filter((node) => node.nodes === null).map((node) => node.name);
}

function programOutput(consoleText) {
    const echo = consoleText.indexOf(commandLine);
    if (echo < 0) return "";
    const start = consoleText.indexOf("\n", echo);
    return start < 0 ? "" : consoleText.slice(start + 1);
}

async function main() {
    const started = Date.now();
    const ci = await emulators.dosboxXNode(
        [{dosboxConf: sessionConf, jsdosConf: {version: "8"}}, ...files]);
    let consoleText = "";
    ci.events().onStdout((text) => { consoleText += text; });
    // DOSBox-X takes about two seconds to start: the limit counts from the
    // moment the program is started, with a bound on the start as well.
    let programStarted = null;
    let ended = false;
    for (;;) {
        await sleep(POLL_MS);
        if (programStarted === null && commandLine && consoleText.includes(commandLine)) {
            programStarted = Date.now();
        }
        if (consoleText.includes(endCommand)) {
            ended = true;
            break;
        }
        const since = programStarted === null ? started + START_MS : programStarted;
        if (Date.now() - since >= seconds * 1000) break;
    }
    if (ended) {
        // The last command has been echoed; give it the moment it takes.
        await sleep(SETTLE_MS);
        for (const name of await driveFiles(ci)) {
            fs.writeFileSync(path.join(folder, name), await ci.fsReadFile(name));
        }
    } else if (commandLine) {
        fs.writeFileSync(path.join(folder, "OUT.TXT"), programOutput(consoleText));
    }
    fs.writeFileSync(path.join(folder, "dosbox-x.log"), consoleText);
    await ci.exit();
}

// An error inside the emulator would otherwise be shown with the line of
// its source, which is the whole of a minified file. A fault of the
// emulator's own code ends the run with EMULATOR_FAULT, which the caller
// takes as a reason to run the session again.
process.on("uncaughtException", (error) => {
    console.error(error instanceof Error ? error.stack : error);
    process.exit(error instanceof WebAssembly.RuntimeError ? EMULATOR_FAULT : 1);
});

main().then(() => process.exit(0), (error) => {
    console.error(error instanceof Error ? error.stack : error);
    process.exit(1);
});
