// The main view's payloads: what it sends to the native side and how it reads the answers.
// Every reader checks the shape and says what is wrong instead of failing later.
import type { AttributeEntry, AttributeItem } from "../widgets/attribute_list_view";
import { compareBytes } from "../widgets/byte_order";

export type Reading<T> = { ok: true; value: T } | { ok: false; error: string };

const fail = <T>(error: string): Reading<T> => ({ ok: false, error });
const isText = (value: unknown): value is string => typeof value === "string";
const isTexts = (value: unknown): value is string[] => Array.isArray(value) && value.every(isText);
const isCount = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value >= 0;

function parseJson(answer: unknown, command: string): Reading<unknown> {
  if (!isText(answer)) return fail(`The answer of ${command} is not text`);
  try {
    return { ok: true, value: JSON.parse(answer) as unknown };
  } catch (error) {
    return fail(error instanceof Error ? error.message : String(error));
  }
}

// The masks in the order Location, Horizon, Fault, Misc, each prefix then suffix.
export function maskSpecText(masks: readonly string[], nameAttribute: string | null, exaggerationAttribute: string | null): string {
  return JSON.stringify([masks, nameAttribute, exaggerationAttribute]);
}

export interface MainViewSetup {
  classNames: string[];
  srsNames: string[];
  pirkTexts: string[];
  classSrsIndexes: number[];
}

export function readMainViewSetup(answer: unknown): Reading<MainViewSetup> {
  const parsed = parseJson(answer, "setup_main_view");
  if (!parsed.ok) return parsed;
  const value = parsed.value;
  if (!Array.isArray(value) || value.length !== 4) return fail("The set-up answer is not four lists");
  const [classNames, srsNames, pirkTexts, classSrsIndexes] = value as unknown[];
  if (!isTexts(classNames) || !isTexts(srsNames) || !isTexts(pirkTexts)) {
    return fail("The set-up answer's names are not texts");
  }
  if (!Array.isArray(classSrsIndexes) || !classSrsIndexes.every((index) => Number.isInteger(index))) {
    return fail("The set-up answer's reference system positions are not numbers");
  }
  return { ok: true, value: { classNames, srsNames, pirkTexts, classSrsIndexes: classSrsIndexes as number[] } };
}

export interface MaskResult {
  profileNames: string[];
  unmatchedFiles: string[];
}

export function readMaskResult(answer: unknown): Reading<MaskResult> {
  const parsed = parseJson(answer, "apply_mask");
  if (!parsed.ok) return parsed;
  const value = parsed.value;
  if (!Array.isArray(value) || value.length !== 2 || !isTexts(value[0]) || !isTexts(value[1])) {
    return fail("The mask answer is not two lists of texts");
  }
  return { ok: true, value: { profileNames: value[0], unmatchedFiles: value[1] } };
}

export const kinds = ["Location", "Horizon", "Fault", "Misc"] as const;

export interface MainViewUpdate {
  fileLists: string[][];
  attributes: AttributeItem[][];
}

function isEntry(value: unknown): value is AttributeEntry {
  if (!Array.isArray(value) || value.length !== 3 || !isCount(value[0]) || !isText(value[2])) return false;
  const classAttribute = value[1] as unknown;
  return (
    classAttribute === null ||
    (Array.isArray(classAttribute) &&
      classAttribute.length === 2 &&
      Number.isInteger(classAttribute[0]) &&
      (classAttribute[1] === null || isText(classAttribute[1])))
  );
}

export function readMainViewUpdate(answer: unknown): Reading<MainViewUpdate> {
  const parsed = parseJson(answer, "update_main_view");
  if (!parsed.ok) return parsed;
  const value = parsed.value;
  const bad = fail<MainViewUpdate>("The view update is not four file lists and four attribute tables");
  if (!Array.isArray(value) || value.length !== 2) return bad;
  const [files, tables] = value as unknown[];
  if (!Array.isArray(files) || files.length !== 4 || !files.every(isTexts)) return bad;
  if (!Array.isArray(tables) || tables.length !== 4) return bad;
  const attributes: AttributeItem[][] = [];
  for (const table of tables as unknown[]) {
    if (typeof table !== "object" || table === null || Array.isArray(table)) return bad;
    const items: AttributeItem[] = [];
    for (const [name, entry] of Object.entries(table)) {
      if (!isEntry(entry)) return bad;
      items.push({ name, entry, included: true });
    }
    items.sort((a, b) => compareBytes(a.name, b.name));
    attributes.push(items);
  }
  return { ok: true, value: { fileLists: files as string[][], attributes } };
}

export interface UploadSummary {
  uploaded: number;
  total: number;
  errors: string[];
}

export function readUploadSummary(answer: unknown): Reading<UploadSummary> {
  const parsed = parseJson(answer, "upload_profiles");
  if (!parsed.ok) return parsed;
  const value = parsed.value;
  if (!Array.isArray(value) || value.length !== 3 || !isCount(value[0]) || !isCount(value[1]) || !isTexts(value[2])) {
    return fail("The upload answer is not two counts and a list of errors");
  }
  return { ok: true, value: { uploaded: value[0], total: value[1], errors: value[2] } };
}

// For every kind, the included attributes in list order, each as its name and entry.
export function selectedAttributesText(lists: readonly (readonly AttributeItem[])[]): string {
  return JSON.stringify(lists.map((items) => items.filter((item) => item.included).map((item) => [item.name, item.entry])));
}

// A 64-bit float in decimal notation: optional sign, digits with an optional fraction, an
// optional exponent. Nothing else reads, not even "inf" or "NaN".
export function readFloat(text: string): Reading<number> {
  if (text === "") return fail("cannot parse float from empty string");
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text)) return fail("invalid float literal");
  return { ok: true, value: Number(text) };
}

// The last component of a path.
export function fileName(path: string): string {
  const parts = path.split("/");
  return parts[parts.length - 1] ?? path;
}

// How an upload ended, as its call answered: the summary's text, or the error's text.
export type UploadEnd = { ok: unknown } | { err: string };

export interface UploadState {
  running: boolean;
  ended: UploadEnd | null;
}

// The native side's word on the upload: whether one runs, and how one ended that this page is to
// show. Null for an answer of another shape.
export function readUploadState(answer: unknown): UploadState | null {
  if (typeof answer !== "object" || answer === null) return null;
  const { running, answer: ended } = answer as Record<string, unknown>;
  if (typeof running !== "boolean") return null;
  if (ended === undefined) return { running, ended: null };
  if (typeof ended !== "object" || ended === null) return null;
  const end = ended as Record<string, unknown>;
  if (typeof end.err === "string") return { running, ended: { err: end.err } };
  if ("ok" in end) return { running, ended: { ok: end.ok } };
  return null;
}

export const uploadingText = "Uploading profiles ...";

export function uploadStatus(summary: UploadSummary): string {
  return `${summary.uploaded}/${summary.total} Profiles successfully uploaded.`;
}

// The error list as the log shows it: a bracketed list of quoted texts.
export function errorListText(errors: readonly string[]): string {
  return `[${errors.map((error) => JSON.stringify(error)).join(", ")}]`;
}
