// SPDX-License-Identifier: MIT
// What a drop brings: plain files, and the files inside dropped folders and
// their subfolders (through the entries a drop's items give). A folder's
// files are tried by content, whatever their names, so they are marked.

const kMaxFiles = 5000;  // a dropped home folder must not keep the page busy for ever
const kMaxDepth = 32;

// Resolves to [{ file, inFolder }] in the order the folders list them.
export async function droppedFiles(dataTransfer) {
  const entries = [...(dataTransfer.items || [])].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
  if (!entries.some((entry) => entry && entry.isDirectory)) return [...dataTransfer.files].map((file) => ({ file, inFolder: false }));
  const found = [];
  for (const entry of entries) if (entry) await walk(entry, 0, found);
  return found;
}

async function walk(entry, depth, found) {
  if (found.length >= kMaxFiles) return;
  if (entry.isFile) {
    found.push({ file: await new Promise((resolve, reject) => entry.file(resolve, reject)), inFolder: depth > 0 });
    return;
  }
  if (!entry.isDirectory || depth >= kMaxDepth) return;
  const reader = entry.createReader();
  const children = [];
  // readEntries gives a folder's entries a batch at a time, then nothing.
  for (let batch; (batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject))).length;) children.push(...batch);
  children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const child of children) await walk(child, depth + 1, found);
}
