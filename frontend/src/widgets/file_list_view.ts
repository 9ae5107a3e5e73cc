// A read-only list of file or profile names, as a two-column table or as a plain list.
import { boundContent, element } from "../dom";
import type { Scope, Signal } from "../reactive";

// The names two by two; a last name without a partner gets an empty second cell.
export function pairs(names: readonly string[]): Array<[string, string]> {
  const rows: Array<[string, string]> = [];
  for (let i = 0; i < names.length; i += 2) rows.push([names[i]!, names[i + 1] ?? ""]);
  return rows;
}

function fileList(scope: Scope, names: Signal<string[]>, build: (names: string[]) => Node): Node {
  const holder = element("span");
  boundContent(
    scope,
    holder,
    () => names.get(),
    (list) => (list.length === 0 ? document.createTextNode("No entries") : build(list)),
  );
  return holder;
}

export function fileTableView(scope: Scope, names: Signal<string[]>): Node {
  return fileList(scope, names, (list) =>
    element(
      "div",
      { class: "file_list_view max_height" },
      element(
        "table",
        { class: "wide_table" },
        ...pairs(list).map(([first, second]) => element("tr", {}, element("td", {}, first), element("td", {}, second))),
      ),
    ),
  );
}

export function fileListView(scope: Scope, names: Signal<string[]>): Node {
  return fileList(scope, names, (list) =>
    element(
      "div",
      { class: "file_list_view" },
      element("ul", { class: "no_list" }, ...list.map((name) => element("li", {}, name))),
    ),
  );
}
