// The argument record of an upload, built from the main view's choices.
import type { AttributeItem } from "../widgets/attribute_list_view";
import { readFloat, selectedAttributesText } from "./payloads";

export interface UploadChoices {
  srsIndex: number;
  commitMessage: string;
  attributeLists: readonly (readonly AttributeItem[])[];
  autoCreate: boolean;
  addToPirk: boolean;
  pirkIndex: number;
  gatekind: number; // 0 within margin and cutoff, 1 accept all and scale to fit
  marginText: string;
  exaggeration: number; // 0 none, 1 custom value, 2 from attribute
  exaggerationText: string;
}

export interface UploadArguments {
  selectedSrsIndex: number;
  commitMessage: string;
  selectedAttributes: string;
  autoCreateAttributes: boolean;
  linkToPirk?: number;
  gatekind?: number;
  fixedExaggerationValue?: number;
}

export type UploadPlan = { ok: true; args: UploadArguments } | { ok: false; status: string };

export function planUpload(choices: UploadChoices): UploadPlan {
  let gatekind: number | undefined;
  if (choices.gatekind === 0) {
    const margin = readFloat(choices.marginText);
    if (!margin.ok) return { ok: false, status: `Invalid percentage for line checking: ${margin.error}` };
    gatekind = margin.value;
  }
  let fixedExaggerationValue: number | undefined;
  if (choices.exaggeration === 1) {
    const value = readFloat(choices.exaggerationText);
    if (!value.ok) return { ok: false, status: `Invalid percentage for profile exaggeration: ${value.error}` };
    fixedExaggerationValue = value.value;
  }
  return {
    ok: true,
    args: {
      selectedSrsIndex: choices.srsIndex,
      commitMessage: choices.commitMessage,
      selectedAttributes: selectedAttributesText(choices.attributeLists),
      autoCreateAttributes: choices.autoCreate,
      linkToPirk: choices.addToPirk ? choices.pirkIndex : undefined,
      gatekind,
      fixedExaggerationValue,
    },
  };
}
