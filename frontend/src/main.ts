// Start of the page: the root view with the login and main views, rendered into the body.
import { loginView } from "./login/view";
import { mainView } from "./main_view/view";
import { Scope } from "./reactive";
import { rootView } from "./root_view";

function start(): void {
  console.info("Kel Quenby page starting");
  rootView(new Scope(), document.body, { login: loginView, main: mainView });
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start, { once: true });
} else {
  start();
}
