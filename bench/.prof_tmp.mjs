import { App, task } from '../tests/e2e/harness.mjs';
const count = Number(process.argv[2] || 10000);
const list = Array.from({ length: count }, (_, i) => task(`task_${i + 1}`, `任务 ${i + 1}`, { status: '运行', category: `分类${i % 7}`, command: `echo ${i}` }));
const app = await App.start({ tasks: list });
try {
  await app.waitFor(async () => (await app.page("return document.querySelectorAll('#task-list tr[data-id]').length")).ok > 0, 'rows');
  await app.driver.manage().setTimeouts({ script: 600000 });
  const r = await app.page(`
    const list = await import('./task-list.js');
    const laidOut = () => void document.getElementById('task-list').offsetHeight;
    const N = 40;
    const avg = (fn) => { const t = performance.now(); for (let i = 0; i < N; ++i) fn(i); return (performance.now() - t) / N; };
    const base = [...list.allTasks()];
    const variant = (i) => { const c = [...base]; c[7] = { ...c[7], name: c[7].name + '·' + i }; return c; };
    const variants = Array.from({ length: N }, (_, i) => variant(i));
    const fresh = Array.from({ length: N }, (_, i) => JSON.parse(JSON.stringify(variants[i])));
    const out = {};
    out.setTasksLaidOut = avg((i) => { list.setTasks(variants[i]); laidOut(); });
    out.setTasksOnly = avg((i) => { list.setTasks(variants[(i + 1) % N]); });
    out.freshLaidOut = avg((i) => { list.setTasks(fresh[i]); laidOut(); });
    out.categories = avg(() => list.categories());
    out.visible = avg(() => { list.setSearch(''); list.visibleTasks(); });
    out.layoutOnly = avg(() => { document.getElementById('task-list').firstElementChild.style.color = ''; laidOut(); });
    list.sortBy('name');
    out.sortedSetTasksLaidOut = avg((i) => { list.setTasks(variants[i]); laidOut(); });
    list.sortBy('name'); list.sortBy('status'); list.sortBy('status');
    document.querySelector('th[data-sort] button')?.click();
    return out;`);
  console.log(JSON.stringify(r, null, 1));
} finally { await app.quit(); }
