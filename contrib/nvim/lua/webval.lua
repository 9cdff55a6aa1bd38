-- webval-lsp for Neovim (0.7 and later): findings as diagnostics while you
-- type, in HTML, XHTML and CSS buffers. In init.lua:
--   vim.opt.runtimepath:prepend('/path/to/webval/contrib/nvim')
--   require('webval').setup()            -- or setup({ cmd = { '/path/to/webval-lsp' } })
local M = {}

local config = { cmd = { 'webval-lsp' }, settings = { webval = { debounceMs = 200, run = 'onType' } } }
local clients = {}

-- One server for all buffers of the session, started on the first.
local function attach(buffer)
  local id = clients[1]
  if id == nil or vim.lsp.get_client_by_id(id) == nil then
    id = vim.lsp.start_client({
      name = 'webval',
      cmd = config.cmd,
      root_dir = vim.fn.getcwd(),
      init_options = config.settings,
      settings = config.settings,
    })
    clients[1] = id
  end
  if id ~= nil then vim.lsp.buf_attach_client(buffer, id) end
end

function M.setup(options)
  config = vim.tbl_deep_extend('force', config, options or {})
  -- Neovim has no xhtml file type of its own: .xhtml and .xht files are xhtml here.
  local group = vim.api.nvim_create_augroup('webval', { clear = true })
  vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
    group = group, pattern = { '*.xhtml', '*.xht' },
    callback = function(args) vim.bo[args.buf].filetype = 'xhtml' end,
  })
  vim.api.nvim_create_autocmd('FileType', {
    group = group, pattern = { 'html', 'xhtml', 'css' },
    callback = function(args) attach(args.buf) end,
  })
end

return M
